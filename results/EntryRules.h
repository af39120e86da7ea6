#pragma once

#include "harvest/ProxyEntry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace talvento {

// An entry's five numbers as a tool reads them: the four address numbers and the port.
struct EntryNumbers
{
    // The address as one number, the first address number highest; decimal reading.
    std::uint32_t address = 0;
    // The address as inet_aton (and so curl) reads it: a number written with a leading zero is
    // octal. Nothing when such a number has an 8 or a 9, which inet_aton refuses.
    std::optional<std::uint32_t> octalAddress;
    unsigned port = 0;
};

EntryNumbers entryNumbers(ProxyEntry entry) noexcept;

// The entry with every number written without leading zeros (047.098.219.185:08080 is
// 47.98.219.185:8080), read as decimal.
ProxyEntry normalizedEntry(ProxyEntry entry) noexcept;

// A block of special-purpose addresses, first and last address included.
struct AddressBlock
{
    std::uint32_t first;
    std::uint32_t last;
    std::string_view name;
};

constexpr std::uint32_t ipv4(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return std::uint32_t {a} << 24 | std::uint32_t {b} << 16 | std::uint32_t {c} << 8 | std::uint32_t {d};
}

constexpr AddressBlock blockOf(std::uint32_t start, unsigned prefix, std::string_view name)
{
    return {start, start | (prefix == 0 ? ~std::uint32_t {0} : (std::uint32_t {1} << (32 - prefix)) - 1), name};
}

// Addresses that are never a proxy on the open network, in ascending order: this network,
// private, shared, loopback, link-local, protocol assignments, documentation, benchmarking,
// multicast and reserved (with the limited broadcast address).
inline constexpr std::array<AddressBlock, 14> ReservedBlocks = {{
    blockOf(ipv4(0, 0, 0, 0), 8, "this network"),
    blockOf(ipv4(10, 0, 0, 0), 8, "private"),
    blockOf(ipv4(100, 64, 0, 0), 10, "shared"),
    blockOf(ipv4(127, 0, 0, 0), 8, "loopback"),
    blockOf(ipv4(169, 254, 0, 0), 16, "link-local"),
    blockOf(ipv4(172, 16, 0, 0), 12, "private"),
    blockOf(ipv4(192, 0, 0, 0), 24, "protocol assignments"),
    blockOf(ipv4(192, 0, 2, 0), 24, "documentation"),
    blockOf(ipv4(192, 168, 0, 0), 16, "private"),
    blockOf(ipv4(198, 18, 0, 0), 15, "benchmarking"),
    blockOf(ipv4(198, 51, 100, 0), 24, "documentation"),
    blockOf(ipv4(203, 0, 113, 0), 24, "documentation"),
    blockOf(ipv4(224, 0, 0, 0), 4, "multicast"),
    blockOf(ipv4(240, 0, 0, 0), 4, "reserved"),
}};

bool isReservedAddress(std::uint32_t address) noexcept;

// Whether a tool could reach a reserved address or port 0 through the entry: its decimal reading
// or, where a number has a leading zero, its octal one.
bool isReservedEntry(const EntryNumbers& numbers) noexcept;

} // namespace talvento
