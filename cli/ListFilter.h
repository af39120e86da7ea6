#pragma once

#include "harvest/FoundSet.h"
#include "harvest/ProxyEntry.h"

#include <bitset>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// A set of ports given as N[,N...], compared by value.
class PortSet
{
public:
    // Adds the ports of a list such as "80,8080"; throws std::invalid_argument naming the option
    // for anything but ports of 0 to 65535.
    void add(std::string_view option, std::string_view list);
    bool contains(unsigned port) const { return port < Ports && m_ports.test(port); }
    // Asked for every entry: kept, as the bits would take a pass over 8 KiB.
    bool empty() const { return m_empty; }

private:
    static constexpr std::size_t Ports = 65536;
    std::bitset<Ports> m_ports;
    bool m_empty = true;
};

// What the list options do to the command's new entries, in this order: --normalize rewrites the
// entry and keeps only the first of its spellings, then --drop-reserved, --port, --not-port and
// --exclude leave entries out, each counted by the first that does.
class ListFilter
{
public:
    struct Options
    {
        bool normalize = false;
        bool dropReserved = false;
        PortSet ports;
        PortSet notPorts;
    };

    // Entries are best given this many at a time, so that the sets' look-ups overlap.
    static constexpr std::size_t Batch = 4096;

    explicit ListFilter(Options options);
    ListFilter(ListFilter&&) noexcept = default;

    // Whether it ever changes or leaves out an entry.
    bool active() const;
    // Adds entries to leave out, rewritten as the command's own entries are.
    void exclude(const std::vector<ProxyEntry>& entries);
    // The entries of a set to leave out as they are; only without normalize, before any other.
    void exclude(std::unique_ptr<FoundSet> entries);

    // Takes new entries (packed) in their order: leaves in entries[0, result) those to write,
    // rewritten, in the same order.
    std::size_t take(std::uint64_t* entries, std::size_t count);

    // For entries whose forms the caller tells apart (--keep): the entry as it is written, and
    // whether the rules leave it out, counted as take() counts.
    ProxyEntry rewritten(ProxyEntry entry) const;
    bool leavesOut(ProxyEntry entry);
    // An entry that the list's format cannot hold, left out by the caller.
    void countUnwritable() { ++m_unwritable; }

    // "left out: 2 reserved (--drop-reserved), 1 by --exclude", or nothing when nothing was.
    std::optional<std::string> summary() const;

private:
    // Whether the rules after --normalize leave the entry out, counted; excluded: it is in the
    // --exclude set.
    bool ruledOut(std::uint64_t entry, bool excluded);
    // Takes entries[at, at + count), at most Batch, and moves those to write to entries[kept, ...),
    // where kept <= at.
    std::size_t takeBatch(std::uint64_t* entries, std::size_t at, std::size_t count, std::size_t kept);

    Options m_options;
    bool m_checksNumbers = false;
    // The spellings written so far, without leading zeros; only with normalize.
    std::unique_ptr<FoundSet> m_written;
    std::unique_ptr<FoundSet> m_excluded;
    std::unique_ptr<bool[]> m_isNew;
    std::unique_ptr<bool[]> m_isExcluded;
    std::size_t m_reserved = 0;
    std::size_t m_port = 0;
    std::size_t m_notPort = 0;
    std::size_t m_excludedCount = 0;
    std::size_t m_unwritable = 0;
};

} // namespace talvento
