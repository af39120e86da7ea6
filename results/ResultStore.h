#pragma once

#include "harvest/ProxyEntry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// The result list: its lines as packed entries, one word each, in list order.
//
// An entry's word orders as its text does, so the sorts never look at text, and a line is turned
// into text only where it is shown, copied or saved.
class ResultStore
{
public:
    std::size_t size() const noexcept { return m_entries.size(); }
    bool empty() const noexcept { return m_entries.empty(); }
    ProxyEntry operator[](std::size_t line) const noexcept { return m_entries[line]; }
    const std::vector<ProxyEntry>& entries() const noexcept { return m_entries; }

    void append(ProxyEntry entry) { m_entries.push_back(entry); }
    void append(const ProxyEntry* entries, std::size_t count)
    {
        m_entries.insert(m_entries.end(), entries, entries + count);
    }
    // Appends entries given as text, each followed by a line feed (the last one too).
    void appendLines(std::string_view lines);
    // Replaces the list with the given lines, each of the entry form.
    void assign(const std::vector<std::string>& lines);
    // Empties the list and gives its memory back.
    void clear() noexcept;

    // The distinct lines in ascending text order; the one operation that drops repeats.
    void sortByIp();
    // Every line, grouped by port text; groups in ascending port value, the groups of equal value
    // in the order the exchange sort of text-ordered port texts leaves them; lines keep their old
    // order within a group. The same outcome as sortByPort on the lines as text.
    void sortByPort();

    std::vector<std::string> lines() const;
    // Lines [first, last) as text, joined by sep, with no sep after the last.
    std::string joined(std::size_t first, std::size_t last, std::string_view sep) const;
    // The saved form: every line followed by CR LF.
    std::string fileBytes() const;

    // The store's own memory.
    std::size_t memoryBytes() const noexcept { return m_entries.capacity() * sizeof(ProxyEntry); }

private:
    std::vector<ProxyEntry> m_entries;
};

// Replaces the file at path with store.fileBytes(), as saveResultFile does for lines of text.
void saveResultFile(const std::string& path, const ResultStore& store);

} // namespace talvento
