#pragma once

#include "harvest/FoundSet.h"
#include "harvest/ProxyEntry.h"

#include <bitset>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvento {

// A set of ports given as N[,N...], compared by value.
class PortSet
{
public:
    // Adds the ports of a list such as "80,8080"; throws std::invalid_argument naming the option
    // for anything but ports of 0 to 65535.
    void add(std::string_view option, std::string_view list);
    bool contains(unsigned port) const { return port < Ports && m_ports.test(port); }
    bool empty() const { return m_ports.none(); }

private:
    static constexpr std::size_t Ports = 65536;
    std::bitset<Ports> m_ports;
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

    explicit ListFilter(Options options);
    ListFilter(ListFilter&&) noexcept = default;

    // Whether it ever changes or leaves out an entry.
    bool active() const;
    // Adds an entry to leave out, rewritten as the command's own entries are.
    void exclude(ProxyEntry entry);
    bool excludes() const { return m_excluded != nullptr; }

    // The entry to write in place of a new entry, or nothing when it is left out.
    std::optional<ProxyEntry> take(ProxyEntry entry);

    // "left out: 2 reserved, 1 by --exclude", or nothing when nothing was left out.
    std::optional<std::string> summary() const;

private:
    Options m_options;
    // The spellings written so far, without leading zeros; only with normalize.
    std::unique_ptr<FoundSet> m_written;
    std::unique_ptr<FoundSet> m_excluded;
    std::size_t m_reserved = 0;
    std::size_t m_port = 0;
    std::size_t m_notPort = 0;
    std::size_t m_excludedCount = 0;
};

} // namespace talvento
