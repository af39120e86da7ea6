#include "tests/common/ResultList.h"

#include "results/ExchangeSort.h"
#include "results/ResultOrder.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace talvento {

namespace {

// Up to 19 digits always fit in 64 bits, so bounding the length first rules out overflow.
constexpr std::size_t MaxPortDigits = 19;

// Digit strings of up to five digits get dense codes: those of length L start at
// ShortTextOffsets[L] = 10 + 100 + ... + 10^(L-1).
constexpr std::size_t MaxShortDigits = 5;
constexpr std::size_t ShortTextOffsets[MaxShortDigits + 1] = {0, 0, 10, 110, 1110, 11110};
constexpr std::size_t ShortTextCodes = 111110;
constexpr std::size_t NoGroup = static_cast<std::size_t>(-1);

std::uint64_t portValue(std::string_view text)
{
    if (text.empty() || text.size() > MaxPortDigits) {
        throw std::invalid_argument("Not a port: \"" + std::string(text) + "\"");
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const unsigned digit = static_cast<unsigned char>(c) - unsigned {'0'};
        if (digit > 9) {
            throw std::invalid_argument("Not a port: \"" + std::string(text) + "\"");
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::vector<std::string> sortByIp(const std::vector<std::string>& lines)
{
    // Sorting small keys held in one array is far faster than chasing every line's characters.
    // A key holds the ranks of a line's first 16 bytes, padded with the lowest rank; it never
    // orders two lines against the text order, so only lines with equal keys are compared in full.
    struct Key
    {
        std::uint64_t high;
        std::uint64_t low;
        std::size_t line;
    };
    std::vector<Key> keys(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        std::uint64_t packed[2] = {0, 0};
        for (std::size_t c = 0; c < 16; ++c) {
            const std::uint64_t rank = c < line.size() ? ResultTextRanks[static_cast<unsigned char>(line[c])] : 0;
            packed[c / 8] = packed[c / 8] << 8 | rank;
        }
        keys[k] = {packed[0], packed[1], k};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.high != b.high) {
            return a.high < b.high;
        }
        if (a.low != b.low) {
            return a.low < b.low;
        }
        return compareResultText(lines[a.line], lines[b.line]) < 0;
    });

    std::vector<std::string> sorted;
    sorted.reserve(keys.size());
    for (const Key& key : keys) {
        if (sorted.empty() || sorted.back() != lines[key.line]) {
            sorted.push_back(lines[key.line]);
        }
    }
    return sorted;
}

std::string_view portText(std::string_view line)
{
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? line : line.substr(colon + 1);
}

std::vector<std::string> sortByPort(const std::vector<std::string>& lines)
{
    // One pass numbers the distinct port texts and notes each line's number. A digit string is
    // fixed by its length and value, so texts of up to five digits, which is every harvested port,
    // are looked up in a table indexed by both; only longer ones need hashing.
    std::vector<std::size_t> groupOfShort(ShortTextCodes, NoGroup);
    std::unordered_map<std::string_view, std::size_t> groupOfLong;
    std::vector<std::string_view> texts;
    std::vector<std::uint64_t> valueOfGroup;
    std::vector<std::size_t> groupOfLine(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string_view text = portText(lines[k]);
        const std::uint64_t value = portValue(text);
        std::size_t* group = nullptr;
        if (text.size() <= MaxShortDigits) {
            group = &groupOfShort[ShortTextOffsets[text.size()] + static_cast<std::size_t>(value)];
        } else {
            group = &groupOfLong.try_emplace(text, NoGroup).first->second;
        }
        if (*group == NoGroup) {
            *group = texts.size();
            texts.push_back(text);
            valueOfGroup.push_back(value);
        }
        groupOfLine[k] = *group;
    }

    // The exchange sort starts from the port texts in text order; its result fixes the tie order.
    std::vector<std::size_t> byText(texts.size());
    std::iota(byText.begin(), byText.end(), std::size_t {0});
    std::sort(byText.begin(), byText.end(),
              [&](std::size_t a, std::size_t b) { return compareResultText(texts[a], texts[b]) < 0; });
    std::vector<std::uint64_t> values(byText.size());
    std::transform(byText.begin(), byText.end(), values.begin(), [&](std::size_t g) { return valueOfGroup[g]; });
    const std::vector<std::size_t> order = exchangeSortOrder(values);

    // Counting sort of the lines by their group's final place keeps each group's old order.
    std::vector<std::size_t> nextSlot(texts.size());
    for (const std::size_t g : groupOfLine) {
        ++nextSlot[g];
    }
    std::size_t slot = 0;
    for (const std::size_t position : order) {
        const std::size_t g = byText[position];
        slot += std::exchange(nextSlot[g], slot);
    }
    std::vector<std::size_t> lineAt(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        lineAt[nextSlot[groupOfLine[k]]++] = k;
    }
    std::vector<std::string> sorted;
    sorted.reserve(lines.size());
    for (const std::size_t k : lineAt) {
        sorted.push_back(lines[k]);
    }
    return sorted;
}

} // namespace talvento
