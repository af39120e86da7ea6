#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvento {

// The weight of each digit in the rank of a digit string of 1 to Digits digits (see ProxyEntry):
// in the text order of such strings, the ones that begin with a given prefix of k digits are that
// prefix and 10 + 100 + ... + 10^(Digits - k) longer ones after it, so the digit at position i
// weighs 1 + 10 + ... + 10^(Digits - 1 - i), and every digit after the first adds one.
template <std::size_t Digits>
constexpr std::array<unsigned, Digits> digitWeights()
{
    std::array<unsigned, Digits> weights {};
    unsigned weight = 1;
    for (std::size_t i = Digits; i-- > 0;) {
        weights[i] = weight;
        weight = weight * 10 + 1;
    }
    return weights;
}

// The rank of the digit string of value with as many digits as weights has, leading zeros kept.
// Among strings of one length, ranks are in the order of the values, so a string of that length
// has a value of at most value exactly when its rank is at most this.
template <std::size_t Digits>
constexpr unsigned fullLengthRank(const std::array<unsigned, Digits>& weights, unsigned value)
{
    unsigned rank = Digits - 1;
    for (std::size_t i = Digits; i-- > 0; value /= 10) {
        rank += value % 10 * weights[i];
    }
    return rank;
}

// One proxy entry in one machine word, losslessly: its text is fixed by its five digit strings.
//
// Each digit string is stored as its rank in the text order of digit strings (a string that begins
// another orders first, then digits by value): 11 bits for an address number of 1 to 3 digits, 17
// for a port of 1 to 5. The first address number takes the highest bits, so comparing two words
// compares their texts in the result lines' text order (compareResultText), and two words are
// equal exactly when the texts are identical: 01.02.03.04:0080 and 1.2.3.4:80 differ.
class ProxyEntry
{
public:
    // The longest entry text: four numbers of three digits, three full stops, a colon, five digits.
    static constexpr std::size_t MaxLength = 21;

    // No entry; its word is 0, which no entry has.
    constexpr ProxyEntry() = default;

    // Packs text of the entry form: four runs of 1 to 3 ASCII digits with full stops between, a
    // colon, 1 to 5 ASCII digits. The text must have that form (a match of the proxy pattern);
    // the values are not checked.
    static ProxyEntry pack(std::string_view text) noexcept;
    // The entry for text, or nothing when the text is not of the entry form.
    static std::optional<ProxyEntry> parse(std::string_view text) noexcept;

    static constexpr ProxyEntry fromBits(std::uint64_t bits) noexcept { return ProxyEntry(bits); }
    constexpr std::uint64_t bits() const noexcept { return m_bits; }
    constexpr bool empty() const noexcept { return m_bits == 0; }

    // Writes the text to out (room for MaxLength bytes) and returns its length.
    std::size_t write(char* out) const noexcept;
    std::string text() const;

    // The port text's rank among port texts: equal exactly when the port texts are identical,
    // ordered as the texts are.
    constexpr std::uint32_t portRank() const noexcept { return static_cast<std::uint32_t>(m_bits & PortMask); }
    // The port's value, leading zeros aside (080 is 80).
    unsigned portValue() const noexcept;

    friend constexpr bool operator==(ProxyEntry, ProxyEntry) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(ProxyEntry a, ProxyEntry b) noexcept
    {
        return a.m_bits <=> b.m_bits;
    }

    // The digits' weights in the rank of an address number and of a port.
    static constexpr std::array<unsigned, 3> NumberWeights = digitWeights<3>();
    static constexpr std::array<unsigned, 5> PortWeights = digitWeights<5>();
    static constexpr unsigned NumberBits = 11;
    static constexpr unsigned PortBits = 17;
    static constexpr std::uint64_t PortMask = (std::uint64_t {1} << PortBits) - 1;
    // Set in every entry, so that no entry's word is 0.
    static constexpr std::uint64_t Present = std::uint64_t {1} << 63;

private:
    explicit constexpr ProxyEntry(std::uint64_t bits) noexcept
        : m_bits(bits)
    {
    }

    std::uint64_t m_bits = 0;
};

// Inline, as every harvested candidate is packed. Digits are told from the separators by looking
// one byte ahead; no loop over a number's digits.
inline ProxyEntry ProxyEntry::pack(std::string_view text) noexcept
{
    const auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned {'0'}; };
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t bits = 0;
    for (int number = 0; number < 4; ++number) {
        // Rank of 1 to 3 digits: 111 a, 111 a + 11 b + 1, 111 a + 11 b + c + 2.
        unsigned rank = digit(p[0]) * NumberWeights[0];
        if (digit(p[1]) < 10) {
            rank += digit(p[1]) * NumberWeights[1] + 1;
            if (digit(p[2]) < 10) {
                rank += digit(p[2]) * NumberWeights[2] + 1;
                p += 4;
            } else {
                p += 3;
            }
        } else {
            p += 2;
        }
        bits = bits << NumberBits | rank;
    }
    const auto length = static_cast<unsigned>(end - p);
    unsigned rank = length - 1;
    for (unsigned i = 0; i < length; ++i) {
        rank += digit(p[i]) * PortWeights[i];
    }
    return ProxyEntry((bits << PortBits | rank) | Present);
}

} // namespace talvento
