/*
 * Thins a list of packed entries in place by port, reserved address, repeated spelling and an
 * excluded set, and counts what each rule removes. take() cuts the array into batches; takeBatch()
 * rewrites a batch, asks the sets about all of it at once, then puts the entries one by one to
 * ruledOut(). leavesOut() sends a single entry through the same rules and counters, which
 * summary() turns into text. Excluded entries have to be added before the entries they are to
 * remove are taken, as a look-up sees just what the set holds by then.
 */
#include "cli/ListFilter.h"

#include "results/EntryRules.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace talvento {

// Ports go in as they are read and add to those of earlier calls; "80,x" throws with 80 already in
// the set.
void PortSet::add(std::string_view option, std::string_view list)
{
    const auto bad = [&] {
        return std::invalid_argument(std::string(option) + " takes ports of 0 to 65535 such as 80,8080, not '"
                                     + std::string(list) + "'");
    };
    std::size_t at = 0;
    for (;;) {
        // Without a further comma, find() gives npos, which min() turns into the end of the list.
        // For "80,8080" the items end at 2 and 7.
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
        // Five digits reach 99999, so the range still needs a test: 65535 passes, 65536 does not.
        if (port >= Ports) {
            throw bad();
        }
        m_ports.set(port);
        m_empty = false;
        if (comma == list.size()) {
            return;
        }
        // After a trailing comma this is the end of the list, so the next item is empty and "80,"
        // is refused.
        at = comma + 1;
    }
}

// m_checksNumbers reads m_options, not the moved-from parameter, and so relies on m_options being
// declared first.
ListFilter::ListFilter(Options options)
    : m_options(std::move(options))
    , m_checksNumbers(m_options.dropReserved || !m_options.ports.empty() || !m_options.notPorts.empty())
    , m_isNew(std::make_unique<bool[]>(Batch))
    , m_isExcluded(std::make_unique<bool[]>(Batch))
{
    if (m_options.normalize) {
        m_written = std::make_unique<FoundSet>();
    }
}

bool ListFilter::active() const
{
    return m_options.normalize || m_checksNumbers || m_excluded != nullptr;
}

void ListFilter::exclude(const std::vector<ProxyEntry>& entries)
{
    if (m_excluded == nullptr) {
        m_excluded = std::make_unique<FoundSet>();
    }
    std::vector<std::uint64_t> words(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Look-ups come after the rewrite in takeBatch(), so under normalize the set has to hold
        // rewritten entries too, or other spellings would slip past it.
        words[i] = (m_options.normalize ? normalizedEntry(entries[i]) : entries[i]).bits();
    }
    m_excluded->reserve(m_excluded->size() + words.size());
    for (std::size_t at = 0; at < words.size(); at += Batch) {
        // m_isNew is mere scratch space here; its answers are not read.
        m_excluded->insertBatch(words.data() + at, std::min(Batch, words.size() - at), m_isNew.get());
    }
}

void ListFilter::exclude(std::unique_ptr<FoundSet> entries)
{
    assert(!m_options.normalize && m_excluded == nullptr && "a set of entries as found replaces none");
    m_excluded = std::move(entries);
}

std::size_t ListFilter::take(std::uint64_t* entries, std::size_t count)
{
    std::size_t kept = 0;
    for (std::size_t at = 0; at < count; at += Batch) {
        // 10000 entries go as 4096, 4096 and 1808; kept carries the write position from one batch
        // to the next.
        kept = takeBatch(entries, at, std::min(Batch, count - at), kept);
    }
    return kept;
}

bool ListFilter::ruledOut(std::uint64_t entry, bool excluded)
{
    if (m_checksNumbers) {
        const EntryNumbers numbers = entryNumbers(ProxyEntry::fromBits(entry));
        if (m_options.dropReserved && isReservedEntry(numbers)) {
            ++m_reserved;
            return true;
        }
        // An empty --port set means no limit, hence the guard. --not-port needs none, as an empty
        // set contains nothing.
        if (!m_options.ports.empty() && !m_options.ports.contains(numbers.port)) {
            ++m_port;
            return true;
        }
        if (m_options.notPorts.contains(numbers.port)) {
            ++m_notPort;
            return true;
        }
    }
    if (excluded) {
        ++m_excludedCount;
        return true;
    }
    return false;
}

ProxyEntry ListFilter::rewritten(ProxyEntry entry) const
{
    return m_options.normalize ? normalizedEntry(entry) : entry;
}

// Does not rewrite: under normalize the entry should come from rewritten(), to match the form the
// excluded set holds.
bool ListFilter::leavesOut(ProxyEntry entry)
{
    bool excluded = false;
    if (m_excluded != nullptr) {
        const std::uint64_t bits = entry.bits();
        m_excluded->containsBatch(&bits, 1, &excluded);
    }
    return ruledOut(entry.bits(), excluded);
}

std::size_t ListFilter::takeBatch(std::uint64_t* entries, std::size_t at, std::size_t count, std::size_t kept)
{
    std::uint64_t* const batch = entries + at;
    if (m_options.normalize) {
        for (std::size_t i = 0; i < count; ++i) {
            batch[i] = normalizedEntry(ProxyEntry::fromBits(batch[i])).bits();
        }
        // The batch enters the set before the rules are asked, so an entry they leave out still
        // makes its later spellings repeats, which are not counted again.
        m_written->insertBatch(batch, count, m_isNew.get());
    }
    if (m_excluded != nullptr) {
        m_excluded->containsBatch(batch, count, m_isExcluded.get());
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t entry = batch[i];
        // Another spelling of an entry already written is a repeat, not an entry left out.
        if (m_options.normalize && !m_isNew[i]) {
            continue;
        }
        if (ruledOut(entry, m_excluded != nullptr && m_isExcluded[i])) {
            continue;
        }
        // kept <= at + i: the entry moves towards the front, over one already taken.
        entries[kept++] = entry;
    }
    return kept;
}

std::optional<std::string> ListFilter::summary() const
{
    std::string text;
    const auto part = [&](std::size_t count, std::string_view what) {
        if (count > 0) {
            // The text is empty until the first count above zero, so the prefix appears once,
            // whichever rule that is.
            text.append(text.empty() ? "left out: " : ", ").append(std::to_string(count)).append(" ").append(what);
        }
    };
    part(m_reserved, "reserved (--drop-reserved)");
    part(m_port, "by --port");
    part(m_notPort, "by --not-port");
    part(m_excludedCount, "by --exclude");
    part(m_unwritable, "with a login that proxychains cannot hold (a space or #)");
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace talvento
