#include "harvest/ProxyEntry.h"

#include <array>
#include <cstring>

namespace talvento {

namespace {

// How many digit strings of 1 to depth digits there are.
constexpr unsigned span(unsigned depth)
{
    unsigned size = 0;
    for (unsigned i = 0, power = 10; i < depth; ++i, power *= 10) {
        size += power;
    }
    return size;
}

template <const auto& Weights>
struct DigitRanks
{
    static constexpr unsigned Depth = static_cast<unsigned>(Weights.size());

    // Writes the digits of rank to out; returns how many.
    static std::size_t write(unsigned rank, char* out) noexcept
    {
        std::size_t length = 0;
        for (unsigned i = 0; i < Depth; ++i) {
            const unsigned digit = rank / Weights[i];
            out[length++] = static_cast<char>('0' + digit);
            rank -= digit * Weights[i];
            if (rank == 0) {
                break;
            }
            --rank;
        }
        return length;
    }

    static unsigned value(unsigned rank) noexcept
    {
        unsigned value = 0;
        for (unsigned i = 0; i < Depth; ++i) {
            const unsigned digit = rank / Weights[i];
            value = value * 10 + digit;
            rank -= digit * Weights[i];
            if (rank == 0) {
                break;
            }
            --rank;
        }
        return value;
    }
};

using NumberRanks = DigitRanks<ProxyEntry::NumberWeights>;
using PortRanks = DigitRanks<ProxyEntry::PortWeights>;
// Every string ranks below span(depth), the count of them; the first digit's weight is the count
// of strings that begin with it.
static_assert(ProxyEntry::NumberWeights[0] * 10 == span(3) && span(3) <= (1U << ProxyEntry::NumberBits));
static_assert(ProxyEntry::PortWeights[0] * 10 == span(5) && span(5) <= (1U << ProxyEntry::PortBits));
static_assert(fullLengthRank(ProxyEntry::NumberWeights, 999) == span(3) - 1);

bool isDigit(char c)
{
    return static_cast<unsigned char>(c) - unsigned {'0'} < 10U;
}

// Length of the run of digits at text[from, ...), at most limit + 1 so that a run too long shows.
std::size_t digitRun(std::string_view text, std::size_t from, std::size_t limit)
{
    std::size_t length = 0;
    while (from + length < text.size() && length <= limit && isDigit(text[from + length])) {
        ++length;
    }
    return length;
}

} // namespace

std::optional<ProxyEntry> ProxyEntry::parse(std::string_view text) noexcept
{
    std::size_t at = 0;
    for (int number = 0; number < 4; ++number) {
        const std::size_t length = digitRun(text, at, 3);
        if (length == 0 || length > 3 || at + length >= text.size() || text[at + length] != (number < 3 ? '.' : ':')) {
            return std::nullopt;
        }
        at += length + 1;
    }
    const std::size_t port = digitRun(text, at, 5);
    if (port == 0 || port > 5 || at + port != text.size()) {
        return std::nullopt;
    }
    return pack(text);
}

namespace {

// The text of every address number by its rank, with the separator after it: four bytes, the
// length in the last. Writing an entry is then four copies; every new entry of a run is written.
struct NumberTexts
{
    std::array<std::array<char, 4>, span(3)> texts {};
    NumberTexts()
    {
        for (unsigned rank = 0; rank < span(3); ++rank) {
            texts[rank][3] = static_cast<char>(NumberRanks::write(rank, texts[rank].data()));
        }
    }
};

const NumberTexts numberTexts;

} // namespace

std::size_t ProxyEntry::write(char* out) const noexcept
{
    std::size_t length = 0;
    for (int number = 0; number < 4; ++number) {
        const unsigned shift = PortBits + NumberBits * static_cast<unsigned>(3 - number);
        const auto rank = static_cast<unsigned>((m_bits >> shift) & ((1U << NumberBits) - 1));
        const std::array<char, 4>& text = numberTexts.texts[rank];
        std::memcpy(out + length, text.data(), 3);
        length += static_cast<std::size_t>(text[3]);
        out[length++] = number < 3 ? '.' : ':';
    }
    return length + PortRanks::write(portRank(), out + length);
}

std::string ProxyEntry::text() const
{
    char buffer[MaxLength];
    return std::string(buffer, write(buffer));
}

unsigned ProxyEntry::portValue() const noexcept
{
    return PortRanks::value(portRank());
}

} // namespace talvento
