#include "results/EntryRules.h"

#include <algorithm>

namespace talvento {

namespace {

// The readings of an address number's digit string, by the string's rank (see ProxyEntry).
struct NumberReading
{
    std::uint16_t decimal = 0;
    // inet_aton's reading; -1 where it refuses the string.
    std::int16_t octal = -1;
    // The rank of the same value's digits without leading zeros.
    std::uint16_t normalRank = 0;
};

template <std::size_t Digits>
constexpr unsigned rankOf(const unsigned* digits, unsigned length, const std::array<unsigned, Digits>& weights)
{
    unsigned rank = length - 1;
    for (unsigned i = 0; i < length; ++i) {
        rank += digits[i] * weights[i];
    }
    return rank;
}

// The digits of value without leading zeros, into digits; returns how many.
constexpr unsigned plainDigits(unsigned value, unsigned* digits)
{
    unsigned length = 1;
    for (unsigned rest = value / 10; rest > 0; rest /= 10) {
        ++length;
    }
    for (unsigned i = length; i-- > 0; value /= 10) {
        digits[i] = value % 10;
    }
    return length;
}

// Every digit string of 1 to 3 digits, read once: an entry is then read and rewritten by looking
// up its four ranks, without its text.
constexpr std::array<NumberReading, std::size_t {1} << ProxyEntry::NumberBits> NumberReadings = [] {
    std::array<NumberReading, std::size_t {1} << ProxyEntry::NumberBits> readings {};
    for (unsigned length = 1, count = 10; length <= 3; ++length, count *= 10) {
        for (unsigned value = 0; value < count; ++value) {
            unsigned digits[3] = {};
            for (unsigned i = length, rest = value; i-- > 0; rest /= 10) {
                digits[i] = rest % 10;
            }
            unsigned octal = 0;
            bool octalDigits = true;
            for (unsigned i = 0; i < length; ++i) {
                octal = octal * 8 + digits[i];
                octalDigits = octalDigits && digits[i] < 8;
            }
            const bool leadingZero = length > 1 && digits[0] == 0;
            NumberReading& reading = readings[rankOf(digits, length, ProxyEntry::NumberWeights)];
            reading.decimal = static_cast<std::uint16_t>(value);
            reading.octal = static_cast<std::int16_t>(!leadingZero ? value : octalDigits ? octal : -1);
            unsigned plain[3] = {};
            reading.normalRank
                = static_cast<std::uint16_t>(rankOf(plain, plainDigits(value, plain), ProxyEntry::NumberWeights));
        }
    }
    return readings;
}();

constexpr std::uint64_t NumberMask = (std::uint64_t {1} << ProxyEntry::NumberBits) - 1;

// The rank of the address number n (0 the first) of an entry's word.
unsigned numberRank(std::uint64_t bits, unsigned n)
{
    return static_cast<unsigned>(bits >> (ProxyEntry::PortBits + (3 - n) * ProxyEntry::NumberBits) & NumberMask);
}

} // namespace

EntryNumbers entryNumbers(ProxyEntry entry) noexcept
{
    EntryNumbers numbers;
    std::uint32_t octal = 0;
    bool octalValid = true;
    for (unsigned n = 0; n < 4; ++n) {
        const NumberReading& reading = NumberReadings[numberRank(entry.bits(), n)];
        numbers.address = numbers.address << 8 | reading.decimal;
        octalValid = octalValid && reading.octal >= 0;
        octal = octal << 8 | static_cast<std::uint32_t>(reading.octal & 0xFF);
    }
    numbers.port = entry.portValue();
    if (octalValid) {
        numbers.octalAddress = octal;
    }
    return numbers;
}

ProxyEntry normalizedEntry(ProxyEntry entry) noexcept
{
    std::uint64_t bits = ProxyEntry::Present;
    for (unsigned n = 0; n < 4; ++n) {
        bits |= std::uint64_t {NumberReadings[numberRank(entry.bits(), n)].normalRank}
            << (ProxyEntry::PortBits + (3 - n) * ProxyEntry::NumberBits);
    }
    unsigned digits[5] = {};
    const unsigned length = plainDigits(entry.portValue(), digits);
    return ProxyEntry::fromBits(bits | rankOf(digits, length, ProxyEntry::PortWeights));
}

bool isReservedAddress(std::uint32_t address) noexcept
{
    // The last block that begins at or below the address is the only one that can hold it.
    const auto after = std::upper_bound(ReservedBlocks.begin(), ReservedBlocks.end(), address,
                                        [](std::uint32_t a, const AddressBlock& block) { return a < block.first; });
    return after != ReservedBlocks.begin() && address <= std::prev(after)->last;
}

bool isReservedEntry(const EntryNumbers& numbers) noexcept
{
    return numbers.port == 0 || isReservedAddress(numbers.address)
        || (numbers.octalAddress && isReservedAddress(*numbers.octalAddress));
}

} // namespace talvento
