#include "results/ResultStore.h"

#include "results/ExchangeSort.h"
#include "results/ResultFile.h"

#include <algorithm>
#include <cstdint>

namespace talvento {

namespace {

// Port ranks are below this: every digit string of 1 to 5 digits has its own.
constexpr std::size_t PortRanks = std::size_t {1} << ProxyEntry::PortBits;

} // namespace

void ResultStore::appendLines(std::string_view lines)
{
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        if (end > 0) {
            m_entries.push_back(ProxyEntry::pack(lines.substr(0, end)));
        }
        lines.remove_prefix(std::min(end + 1, lines.size()));
    }
}

void ResultStore::assign(const std::vector<std::string>& lines)
{
    m_entries.clear();
    m_entries.reserve(lines.size());
    for (const std::string& line : lines) {
        m_entries.push_back(ProxyEntry::pack(line));
    }
}

void ResultStore::clear() noexcept
{
    std::vector<ProxyEntry>().swap(m_entries);
}

void ResultStore::sortByIp()
{
    std::sort(m_entries.begin(), m_entries.end());
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end()), m_entries.end());
}

void ResultStore::sortByPort()
{
    // Ranks in ascending order are the port texts in text order, which is where the exchange
    // sort starts; it then fixes the order of the groups, ties included.
    std::vector<std::uint32_t> lineCount(PortRanks, 0);
    for (const ProxyEntry entry : m_entries) {
        ++lineCount[entry.portRank()];
    }
    std::vector<std::uint32_t> ranks;
    std::vector<std::uint64_t> values;
    for (std::uint32_t rank = 0; rank < PortRanks; ++rank) {
        if (lineCount[rank] != 0) {
            ranks.push_back(rank);
            values.push_back(ProxyEntry::fromBits(ProxyEntry::Present | rank).portValue());
        }
    }
    const std::vector<std::size_t> order = exchangeSortOrder(values);

    // Counting sort by the group's place keeps each group's old order.
    std::size_t slot = 0;
    for (const std::size_t position : order) {
        const std::uint32_t rank = ranks[position];
        const std::uint32_t count = lineCount[rank];
        lineCount[rank] = static_cast<std::uint32_t>(slot);
        slot += count;
    }
    std::vector<ProxyEntry> sorted(m_entries.size());
    for (const ProxyEntry entry : m_entries) {
        sorted[lineCount[entry.portRank()]++] = entry;
    }
    m_entries.swap(sorted);
}

std::vector<std::string> ResultStore::lines() const
{
    std::vector<std::string> text;
    text.reserve(m_entries.size());
    for (const ProxyEntry entry : m_entries) {
        text.push_back(entry.text());
    }
    return text;
}

std::string ResultStore::joined(std::size_t first, std::size_t last, std::string_view sep) const
{
    last = std::min(last, m_entries.size());
    std::string text;
    if (first >= last) {
        return text;
    }
    // Room for the longest lines; the text is cut to its length at the end.
    text.resize((last - first) * (ProxyEntry::MaxLength + sep.size()));
    char* out = text.data();
    for (std::size_t line = first; line < last; ++line) {
        if (line != first) {
            out = std::copy(sep.begin(), sep.end(), out);
        }
        out += m_entries[line].write(out);
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

std::string ResultStore::fileBytes() const
{
    if (m_entries.empty()) {
        return {};
    }
    return joined(0, m_entries.size(), "\r\n") + "\r\n";
}

void saveResultFile(const std::string& path, const ResultStore& store)
{
    saveResultBytes(path, [&store] { return store.fileBytes(); });
}

} // namespace talvento
