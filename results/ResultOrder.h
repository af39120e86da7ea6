#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <string_view>

namespace talvento {

// Rank of each byte in the text order of result lines: the full stop, then the colon, then the
// digits by value, then every other byte in byte order. A permutation of 0..255, so two texts
// rank equal only when they are identical.
inline constexpr std::array<unsigned char, 256> ResultTextRanks = [] {
    std::array<unsigned char, 256> ranks {};
    unsigned next = 0;
    ranks['.'] = static_cast<unsigned char>(next++);
    ranks[':'] = static_cast<unsigned char>(next++);
    for (unsigned c = '0'; c <= '9'; ++c) {
        ranks[c] = static_cast<unsigned char>(next++);
    }
    for (unsigned c = 0; c < 256; ++c) {
        const bool placed = c == '.' || c == ':' || (c >= '0' && c <= '9');
        if (!placed) {
            ranks[c] = static_cast<unsigned char>(next++);
        }
    }
    return ranks;
}();

// Text order of result lines: the first differing character decides by its rank, and a text that
// begins another orders first. Unlike byte order, 1.1.1.1:80 comes before 1.1.1.10:80.
constexpr std::strong_ordering compareResultText(std::string_view a, std::string_view b) noexcept
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t k = 0; k < common; ++k) {
        if (a[k] != b[k]) {
            return ResultTextRanks[static_cast<unsigned char>(a[k])]
                <=> ResultTextRanks[static_cast<unsigned char>(b[k])];
        }
    }
    return a.size() <=> b.size();
}

// The comparator for ordered containers and algorithms.
struct ResultTextLess
{
    using is_transparent = void;

    constexpr bool operator()(std::string_view a, std::string_view b) const noexcept
    {
        return compareResultText(a, b) < 0;
    }
};

} // namespace talvento
