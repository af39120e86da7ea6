#include "harvest/ProxyScanner.h"

#include "harvest/ProxyEntry.h"
#include "harvest/Simd.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace talvento {

namespace {

// Reads the digits text[from, to) as a number; the caller bounds the count, so nothing overflows.
unsigned decimal(const char* text, std::size_t from, std::size_t to)
{
    unsigned value = 0;
    for (std::size_t i = from; i < to; ++i) {
        value = value * 10U + (static_cast<unsigned char>(text[i]) - unsigned {'0'});
    }
    return value;
}

// Colons are looked for in windows of 64 bytes. A colon's filter needs the four bytes before it
// and the one after it, so a window serves the 59 colons at offsets 4 to 62.
constexpr std::size_t WindowSize = 64;
constexpr std::size_t WindowBefore = 4;
constexpr std::size_t WindowStep = WindowSize - WindowBefore - 1;

// Bit i set: the colon at w[WindowBefore + i] has a digit after it and, before it, one to three
// digits after a full stop, as the colon of every match has. Reads the window w[0, WindowSize).
std::uint64_t windowCandidates(const char* w)
{
    const simd::Bytes64 window = simd::Bytes64::load(w);
    const simd::Bytes64 colons = window == ':';
    // Most text has no colon in 64 bytes: one test decides that.
    if (!colons.any()) {
        return 0;
    }
    const std::uint64_t colon = colons.mask();
    const std::uint64_t digit = window.digits().mask();
    const std::uint64_t stop = (window == '.').mask();
    // digit << n has bit i set when the byte n before byte i is a digit; likewise for full stops.
    const std::uint64_t fourthNumber = digit << 1 & (stop << 2 | (digit << 2 & (stop << 3 | (digit << 3 & stop << 4))));
    const auto inStep
        = [](std::uint64_t bits) { return bits >> WindowBefore & ((std::uint64_t {1} << WindowStep) - 1); };
    std::uint64_t candidates = inStep(colon & digit >> 1 & fourthNumber);
    // Where near misses crowd (several colons with a number before them), the whole frame of a
    // match is checked too: three full stops, one to three digits after each, a digit before the
    // first. Each colon that fails it costs nothing more.
    if ((candidates & (candidates - 1)) != 0) {
        // As above, but what lies before the window is not known, so anything may stand there;
        // that passes more colons, never fewer.
        const auto back = [](std::uint64_t x, unsigned n) { return x << n | ((std::uint64_t {1} << n) - 1); };
        const std::uint64_t digit1 = back(digit, 1);
        const std::uint64_t digit2 = back(digit, 2);
        const std::uint64_t digit3 = back(digit, 3);
        // Bit i set: one to three digits before byte i, and right before them a byte in x.
        const auto afterNumber
            = [&](std::uint64_t x) { return digit1 & (back(x, 2) | (digit2 & (back(x, 3) | (digit3 & back(x, 4))))); };
        const std::uint64_t stop1 = stop & digit1;
        const std::uint64_t stop2 = stop & afterNumber(stop1);
        const std::uint64_t stop3 = stop & afterNumber(stop2);
        candidates &= inStep(afterNumber(stop3));
    }
    return candidates;
}

#if defined(TALVENTO_VECTOR)
// The ranks (see ProxyEntry) of the largest three-digit number and five-digit port that are
// harvested.
constexpr unsigned MaxNumberRank = fullLengthRank(ProxyEntry::NumberWeights, 255);
constexpr unsigned MaxPortRank = fullLengthRank(ProxyEntry::PortWeights, MaxPort);
static_assert(MaxPort >= 10000 && MaxPort <= 99999);

unsigned lowestBit(unsigned mask)
{
    return static_cast<unsigned>(std::countr_zero(mask));
}

// matchAt for a colon with 16 bytes before it and 8 after it to read. Bytes before searchFrom
// count as neither digits nor full stops. Branches only to reject, as a loop over digit runs of
// varying length would mispredict its end at nearly every match.
[[gnu::always_inline]] inline bool matchInWindow(const char* data, std::size_t colon, std::size_t searchFrom,
                                                 Candidate& out)
{
    // The 16 bytes before the colon, last first: bit j of a mask is the byte colon - 1 - j.
    const simd::Bytes before = simd::Bytes::load(data + colon - 16).reversed();
    // Bit 16 stands for what lies beyond, which no match reaches.
    const auto searched = static_cast<unsigned>(std::min<std::size_t>(colon - searchFrom, 16));
    const unsigned other = ((~before.digits().mask() | 0xFFFFU << searched) & 0xFFFFU) | 0x10000U;
    const unsigned stop = (before == '.').mask() & ((1U << searched) - 1);
    const auto portLength
        = static_cast<unsigned>(std::countr_one(simd::Bytes::loadLow(data + colon + 1).digits().mask() & 0x1FU));
    // The four nearest bytes before the colon that are no digits: three full stops, then what
    // stands before the first number. Each is found without waiting for the one before.
    const unsigned others2 = other & (other - 1);
    const unsigned others3 = others2 & (others2 - 1);
    const unsigned others4 = others3 & (others3 - 1);
    const unsigned stop4 = lowestBit(other);
    const unsigned stop3 = lowestBit(others2);
    const unsigned stop2 = lowestBit(others3);
    const unsigned beyond = lowestBit(others4);
    const unsigned length4 = stop4;
    const unsigned length3 = stop3 - stop4 - 1;
    const unsigned length2 = stop2 - stop3 - 1;
    // The lengths must be 1 to 3 (unsigned, so 0 wraps), and the three non-digits full stops.
    if (portLength == 0 || length4 - 1 > 2 || length3 - 1 > 2 || length2 - 1 > 2 || beyond == stop2 + 1
        || (stop & ((2U << stop2) - 1)) != (other & ((2U << stop2) - 1))) {
        return false;
    }
    const unsigned first = std::min(3U, beyond - stop2 - 1);
    out.begin = colon - 1 - stop2 - first;
    out.end = colon + 1 + portLength;
    // The packed word as ProxyEntry::pack gives it. Lengths vary from match to match, so each
    // rank is computed without a branch on them.
    const auto digitAt
        = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(data[at])) - unsigned {'0'}; };
    const auto numberRank = [&](unsigned length, std::size_t end) {
        const std::size_t begin = end - length;
        constexpr std::array<unsigned, 3> Weights = ProxyEntry::NumberWeights;
        return digitAt(begin) * Weights[0] + (length >= 2) * (digitAt(begin + 1) * Weights[1] + 1U)
            + (length >= 3) * (digitAt(begin + 2) * Weights[2] + 1U);
    };
    unsigned portRank = portLength - 1;
    for (unsigned i = 0; i < 5; ++i) {
        portRank += (i < portLength) * digitAt(colon + 1 + i) * ProxyEntry::PortWeights[i];
    }
    const unsigned rank1 = numberRank(first, colon - 1 - stop2);
    const unsigned rank2 = numberRank(length2, colon - 1 - stop3);
    const unsigned rank3 = numberRank(length3, colon - 1 - stop4);
    const unsigned rank4 = numberRank(length4, colon);
    // Shorter numbers and ports are always in range; among texts of one length, ranks are in the
    // order of the values.
    const auto inRange = [](unsigned length, unsigned rank) { return (length < 3) | (rank <= MaxNumberRank); };
    out.valid = ((portLength < 5) | (portRank <= MaxPortRank)) & inRange(first, rank1) & inRange(length2, rank2)
        & inRange(length3, rank3) & inRange(length4, rank4);
    std::uint64_t bits = rank1;
    bits = bits << ProxyEntry::NumberBits | rank2;
    bits = bits << ProxyEntry::NumberBits | rank3;
    bits = bits << ProxyEntry::NumberBits | rank4;
    out.entry = (bits << ProxyEntry::PortBits | portRank) | ProxyEntry::Present;
    return true;
}
#endif

} // namespace

bool ProxyScanner::matchAt(const char* data, [[maybe_unused]] std::size_t readFrom, std::size_t limit,
                           std::size_t colon, std::size_t searchFrom, Candidate& out)
{
#if defined(TALVENTO_VECTOR)
    if (colon >= readFrom + 16 && colon + 9 <= limit) {
        return matchInWindow(data, colon, searchFrom, out);
    }
#endif

    // Port: greedy, up to five digits.
    std::size_t end = colon + 1;
    while (end < limit && end - colon <= LookAhead && isAsciiDigit(data[end])) {
        ++end;
    }
    if (end == colon + 1) {
        return false;
    }
    bool valid = decimal(data, colon + 1, end) <= MaxPort;

    // The fourth, third and second numbers each run whole between two separators, so each must be
    // exactly the digit run there: four digits mean the full stop is not where it must be.
    std::size_t right = colon;
    for (int number = 0; number < 3; ++number) {
        std::size_t left = right;
        while (left > searchFrom && right - left < 4 && isAsciiDigit(data[left - 1])) {
            --left;
        }
        const std::size_t length = right - left;
        if (length == 0 || length == 4 || left == searchFrom || data[left - 1] != '.') {
            return false;
        }
        valid = valid && decimal(data, left, right) <= 255U;
        right = left - 1;
    }
    // The first number starts as far left as three digits and the search position allow; what
    // stands before it does not matter (1234.5.6.7:80 gives 234.5.6.7:80).
    std::size_t begin = right;
    while (begin > searchFrom && right - begin < 3 && isAsciiDigit(data[begin - 1])) {
        --begin;
    }
    if (begin == right) {
        return false;
    }
    valid = valid && decimal(data, begin, right) <= 255U;

    out.begin = begin;
    out.end = end;
    out.valid = valid;
    out.entry = valid ? ProxyEntry::pack(std::string_view(data + begin, end - begin)).bits() : 0;
    return true;
}

std::size_t ProxyScanner::findMatches(std::string_view text, std::size_t colonTo, Cursor& cursor, Candidate* found)
{
    const char* const data = text.data();
    const std::size_t limit = std::min(text.size(), colonTo + LookAhead);
    std::size_t searchFrom = cursor.searchFrom;
    std::size_t count = 0;
    // The shortest match, 0.0.0.0:0, has seven bytes before its colon.
    std::size_t pos = std::max(cursor.colon, searchFrom + 7);

    // Long texts window by window: the filter passes few colons that are not matches, so timestamps,
    // URLs and IPv6 addresses cost next to nothing.
    for (; pos + WindowStep < limit; pos += WindowStep) {
        std::uint64_t colons = windowCandidates(data + pos - WindowBefore);
        if (colonTo - pos < WindowStep) {
            colons &= (std::uint64_t {1} << (colonTo - pos)) - 1;
        }
        for (; colons != 0; colons &= colons - 1) {
            const std::size_t colon = pos + static_cast<std::size_t>(std::countr_zero(colons));
            Candidate& c = found[count];
            bool matched = false;
            if (colon >= searchFrom + 7) {
#if defined(TALVENTO_VECTOR)
                // matchAt's own choice, inline: in a long text nearly every colon has room around it.
                matched = colon >= cursor.readFrom + 16 && colon + 9 <= limit
                    ? matchInWindow(data, colon, searchFrom, c)
                    : matchAt(data, cursor.readFrom, limit, colon, searchFrom, c);
#else
                matched = matchAt(data, cursor.readFrom, limit, colon, searchFrom, c);
#endif
            }
            if (matched) {
                searchFrom = c.end;
                if (++count == BatchSize) {
                    cursor.colon = colon + 1;
                    cursor.searchFrom = searchFrom;
                    return count;
                }
            }
        }
    }

    // The rest, and short texts such as single lines, colon by colon.
    pos = std::max(pos, searchFrom + 7);
    while (pos < colonTo) {
        const void* hit = std::memchr(data + pos, ':', colonTo - pos);
        if (hit == nullptr) {
            break;
        }
        const auto colon = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        pos = colon + 1;
        // Cheapest rejections first: timestamps, URLs and prose put no digit on one side.
        if (colon < 7 + searchFrom || !isAsciiDigit(data[colon - 1]) || colon + 1 >= limit
            || !isAsciiDigit(data[colon + 1])) {
            continue;
        }
        Candidate& c = found[count];
        if (matchAt(data, cursor.readFrom, limit, colon, searchFrom, c)) {
            searchFrom = c.end;
            pos = c.end;
            if (++count == BatchSize) {
                break;
            }
        }
    }
    cursor.colon = pos;
    cursor.searchFrom = searchFrom;
    return count;
}

} // namespace talvento
