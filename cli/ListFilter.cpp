#include "cli/ListFilter.h"

#include "results/EntryRules.h"

#include <stdexcept>

namespace talvento {

void PortSet::add(std::string_view option, std::string_view list)
{
    const auto bad = [&] {
        return std::invalid_argument(std::string(option) + " takes ports of 0 to 65535 such as 80,8080, not '"
                                     + std::string(list) + "'");
    };
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string_view item = list.substr(at, comma - at);
        // At most five digits: the value cannot overflow before it is checked.
        if (item.empty() || item.size() > 5) {
            throw bad();
        }
        unsigned port = 0;
        for (const char c : item) {
            if (c < '0' || c > '9') {
                throw bad();
            }
            port = port * 10 + static_cast<unsigned>(c - '0');
        }
        if (port >= Ports) {
            throw bad();
        }
        m_ports.set(port);
        if (comma == list.size()) {
            return;
        }
        at = comma + 1;
    }
}

ListFilter::ListFilter(Options options)
    : m_options(std::move(options))
{
    if (m_options.normalize) {
        m_written = std::make_unique<FoundSet>();
    }
}

bool ListFilter::active() const
{
    return m_options.normalize || m_options.dropReserved || !m_options.ports.empty() || !m_options.notPorts.empty()
        || m_excluded != nullptr;
}

void ListFilter::exclude(ProxyEntry entry)
{
    if (m_excluded == nullptr) {
        m_excluded = std::make_unique<FoundSet>();
    }
    m_excluded->insert((m_options.normalize ? normalizedEntry(entry) : entry).bits());
}

std::optional<ProxyEntry> ListFilter::take(ProxyEntry entry)
{
    if (m_options.normalize) {
        entry = normalizedEntry(entry);
        // Another spelling of an entry already written is a repeat, not an entry left out.
        if (!m_written->insert(entry.bits())) {
            return std::nullopt;
        }
    }
    const bool needsNumbers = m_options.dropReserved || !m_options.ports.empty() || !m_options.notPorts.empty();
    if (needsNumbers) {
        char text[ProxyEntry::MaxLength];
        const EntryNumbers numbers = entryNumbers(std::string_view(text, entry.write(text)));
        if (m_options.dropReserved && isReservedEntry(numbers)) {
            ++m_reserved;
            return std::nullopt;
        }
        if (!m_options.ports.empty() && !m_options.ports.contains(numbers.port)) {
            ++m_port;
            return std::nullopt;
        }
        if (m_options.notPorts.contains(numbers.port)) {
            ++m_notPort;
            return std::nullopt;
        }
    }
    if (m_excluded != nullptr && m_excluded->contains(entry.bits())) {
        ++m_excludedCount;
        return std::nullopt;
    }
    return entry;
}

std::optional<std::string> ListFilter::summary() const
{
    std::string text;
    const auto part = [&](std::size_t count, std::string_view what) {
        if (count > 0) {
            text.append(text.empty() ? "left out: " : ", ").append(std::to_string(count)).append(" ").append(what);
        }
    };
    part(m_reserved, "reserved (--drop-reserved)");
    part(m_port, "by --port");
    part(m_notPort, "by --not-port");
    part(m_excludedCount, "by --exclude");
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace talvento
