/*
 * Checks the text order of result lines and two sorts of such lines: by IP, which drops repeats,
 * and by port, which keeps them. Fixed tables settle the rules; seeded random input then compares
 * sortByIp with an ordered set, and sortByPort and exchangeSortOrder with plain quadratic versions
 * written out here. Ports of equal value but different spelling, such as 80 and 080, can end up
 * either way round, depending on which swaps an exchange sort makes. The reference versions
 * therefore repeat those swaps step by step, since a stable sort by value would give another
 * order.
 */
#include "tests/common/ResultList.h"

#include "results/ExchangeSort.h"
#include "results/ResultOrder.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace talvento {
namespace {

using Lines = std::vector<std::string>;

TEST(ResultTextOrderTest, OrdersPunctuationBeforeDigitsAndPrefixesFirst)
{
    const std::pair<std::string, std::string> ascending[] = {
        {"1.1.1.1:80", "1.1.1.10:80"}, // byte order puts ':' after '0'
        {"10.0.0.1:80", "9.0.0.1:80"}, // digit strings, not numbers
        {"1.2.3.4:80", "1.2.3.45:80"}, // colon before the digit 5
        {"1.2.3.4:3128", "1.2.3.4:80"},
        {"1.2.3.4:80", "1.2.3.4:8080"},
        {"1.2.3.4:8", "1.2.3.4:80"}, // a beginning orders first
        {"1.2.3.4:0", "1.2.3.4:00"},
        {"1.2.3.4:080", "1.2.3.4:80"},
        {"", "."},
        {".", ":"},
        {":", "0"},
        {"0", "9"},
        {"9", std::string(1, '\0')}, // other bytes follow the digits, NUL too
        {"A", "a"},
        {"~", "\x80"},
        {"\x80", "\xff"},
    };
    // Both directions are tried, so a comparison that returned true for unequal texts whichever
    // way round they came would fail.
    for (const auto& [low, high] : ascending) {
        SCOPED_TRACE(low + " < " + high);
        EXPECT_TRUE(ResultTextLess {}(low, high));
        EXPECT_FALSE(ResultTextLess {}(high, low));
        EXPECT_EQ(compareResultText(high, low), std::strong_ordering::greater);
    }
    for (const std::string text : {"", "1.2.3.4:80", "\xff"}) {
        EXPECT_EQ(compareResultText(text, text), std::strong_ordering::equal);
    }
}

// Sorting all 256 one-byte strings shows the whole ranking at once: '.', ':', the ten digits, then
// the other 244 bytes by unsigned value. A plain signed char comparison would put 0x80 and above
// too early.
TEST(ResultTextOrderTest, RanksEveryByteOnce)
{
    Lines singles;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // not end.
    for (int c = 0; c < 256; ++c) {
        singles.emplace_back(1, static_cast<char>(c));
    }
    std::sort(singles.begin(), singles.end(), ResultTextLess {});

    Lines expected = {".", ":"};
    for (char c = '0'; c <= '9'; ++c) {
        expected.emplace_back(1, c);
    }
    for (int c = 0; c < 256; ++c) {
        const std::string single(1, static_cast<char>(c));
        if (std::find(expected.begin(), expected.end(), single) == expected.end()) {
            expected.push_back(single);
        }
    }
    EXPECT_EQ(singles, expected);
}

TEST(PortTextTest, TakesEverythingAfterTheFirstColon)
{
    const std::pair<std::string, std::string> cases[] = {
        {"1.2.3.4:80", "80"}, {"1.2.3.4:00080", "00080"}, {"1.2.3.4:", ""}, {"a:b:c", "b:c"}, {"no colon", "no colon"},
    };
    for (const auto& [line, port] : cases) {
        EXPECT_EQ(portText(line), port) << line;
    }
}

TEST(ResultSortTest, WorkedExample)
{
    const Lines lines = {"9.1.1.1:80", "10.0.0.1:8080", "1.2.3.45:80", "1.2.3.4:3128", "9.1.1.1:80", "1.2.3.4:80"};

    const Lines byIp = sortByIp(lines);
    EXPECT_EQ(byIp, (Lines {"1.2.3.4:3128", "1.2.3.4:80", "1.2.3.45:80", "10.0.0.1:8080", "9.1.1.1:80"}));
    EXPECT_EQ(byIp.size(), 5u);

    const Lines byPort = sortByPort(lines);
    EXPECT_EQ(byPort,
              (Lines {"9.1.1.1:80", "1.2.3.45:80", "9.1.1.1:80", "1.2.3.4:80", "1.2.3.4:3128", "10.0.0.1:8080"}));
    EXPECT_EQ(byPort.size(), 6u);
}

struct SortCase
{
    const char* name;
    Lines lines;
    Lines byIp;
    Lines byPort;
};

TEST(ResultSortTest, EdgeCases)
{
    const SortCase cases[] = {
        {"empty", {}, {}, {}},
        {"one line", {"1.2.3.4:80"}, {"1.2.3.4:80"}, {"1.2.3.4:80"}},
        {"repeats",
         {"1.1.1.1:80", "2.2.2.2:80", "1.1.1.1:80"},
         {"1.1.1.1:80", "2.2.2.2:80"},
         {"1.1.1.1:80", "2.2.2.2:80", "1.1.1.1:80"}},
        {"one port keeps line order",
         {"9.9.9.9:80", "1.1.1.1:80", "5.5.5.5:80"},
         {"1.1.1.1:80", "5.5.5.5:80", "9.9.9.9:80"},
         {"9.9.9.9:80", "1.1.1.1:80", "5.5.5.5:80"}},
        {"ports by value, not text",
         {"1.1.1.1:9", "1.1.1.1:80", "1.1.1.1:3128"},
         {"1.1.1.1:3128", "1.1.1.1:80", "1.1.1.1:9"},
         {"1.1.1.1:9", "1.1.1.1:80", "1.1.1.1:3128"}},
        {"080 before 80",
         {"5.5.5.5:80", "6.6.6.6:080", "7.7.7.7:3128"},
         {"5.5.5.5:80", "6.6.6.6:080", "7.7.7.7:3128"},
         {"6.6.6.6:080", "5.5.5.5:80", "7.7.7.7:3128"}},
        {"a smaller port swaps 080 behind 80",
         {"5.5.5.5:80", "6.6.6.6:080", "7.7.7.7:9"},
         {"5.5.5.5:80", "6.6.6.6:080", "7.7.7.7:9"},
         {"7.7.7.7:9", "5.5.5.5:80", "6.6.6.6:080"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sortByIp(c.lines), c.byIp);
        EXPECT_EQ(sortByPort(c.lines), c.byPort);
        // Sorting a sorted list again must change nothing. For ports this holds even with 80 ahead
        // of 080, because the order of the ports depends on which texts occur and not on where
        // their lines stand.
        EXPECT_EQ(sortByIp(c.byIp), c.byIp);
        EXPECT_EQ(sortByPort(c.byPort), c.byPort);
    }
}

TEST(ResultSortTest, PortSortRejectsTextThatIsNoPort)
{
    // An empty port, a letter among the digits and a 20-digit number are all refused. The last
    // would still fit an unsigned 64-bit integer, so fitting that type is not enough to be
    // accepted.
    for (const char* line : {"1.2.3.4:", "1.2.3.4:8a", "1.2.3.4:12345678901234567890"}) {
        EXPECT_THROW(sortByPort({"1.2.3.4:80", line}), std::invalid_argument) << line;
    }
}

// The port sort exactly as specified, at its full quadratic cost, to check the fast one against.
std::uint64_t literalValue(const std::string& text)
{
    // Expects digits alone and checks nothing. Leading zeros vanish, so "080" and "80" both give
    // 80 and count as a tie.
    std::uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Does its own split instead of calling portText, so that a mistake there cannot show up on both
// sides of the comparison.
std::string literalPortText(const std::string& line)
{
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? line : line.substr(colon + 1);
}

Lines literalSortByPort(const Lines& lines)
{
    Lines p;
    Lines q;
    for (const std::string& line : lines) {
        const std::string port = literalPortText(line);
        // p holds each port text once, in text order, which is the starting order the swaps below
        // depend on. "80" and "080" are separate entries.
        const auto at = std::lower_bound(p.begin(), p.end(), port, ResultTextLess {});
        if (at == p.end() || *at != port) {
            p.insert(at, port);
        }
        q.push_back(line);
    }
    const std::size_t n = p.size();
    // Written as i + 1 < n because n - 1 would wrap to a huge number when there are no lines.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // Equal values are not swapped with each other, yet a smaller one further on can still
            // reverse them: 080, 80, 9 becomes 9, 80, 080 when 9 changes places with 080.
            if (literalValue(p[i]) > literalValue(p[j])) {
                std::swap(p[i], p[j]);
            }
        }
    }
    Lines result;
    // One full pass over q per port keeps lines of the same port in input order, repeats included.
    for (const std::string& port : p) {
        for (const std::string& line : q) {
            if (literalPortText(line) == port) {
                result.push_back(line);
            }
        }
    }
    return result;
}

// Lines longer than a sort key and sharing long beginnings, so that ties between keys occur.
TEST(ResultSortTest, IpSortMatchesSortedTextList)
{
    std::mt19937 random(11);
    const std::string alphabet = ".:0123456789";
    for (int round = 0; round < 100; ++round) {
        Lines lines;
        const std::string common(random() % 20, '1');
        for (std::size_t k = random() % 300; k > 0; --k) {
            std::string line = random() % 2 == 0 ? common : "";
            for (std::size_t length = random() % 12; length > 0; --length) {
                line += alphabet[random() % alphabet.size()];
            }
            lines.push_back(line);
            if (random() % 8 == 0) {
                lines.push_back(line);
            }
        }
        // The set applies the same two rules as the IP sort: text order, and one copy of repeated
        // lines.
        const std::set<std::string, ResultTextLess> sortedTextList(lines.begin(), lines.end());
        ASSERT_EQ(sortByIp(lines), Lines(sortedTextList.begin(), sortedTextList.end())) << "round " << round;
    }
}

// Port texts crowded with equal values: every small value in all its leading-zero spellings, and
// larger ones padded at random, so that ties and long swap chains are common.
std::string randomPortText(std::mt19937& random)
{
    const auto kind = random() % 4;
    // A quarter of the draws each go to 0-9, 0-99, exactly 80 and 0-65535.
    const auto value = kind == 0 ? random() % 10 : kind == 1 ? random() % 100 : kind == 2 ? 80 : random() % 65536;
    std::string digits = std::to_string(value);
    // No value has more than five digits, so this cannot go below zero. For 80 the room is 3,
    // giving 80, 080, 0080 or 00080.
    const std::size_t room = 5 - digits.size();
    digits.insert(0, random() % (room + 1), '0');
    return digits;
}

TEST(ResultSortTest, PortSortMatchesLiteralAlgorithm)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 400; ++round) {
        // The first 350 rounds stay below 60 lines and can be empty; the last 50 reach up to 1499,
        // as the reference is slow on long lists.
        const std::size_t size = random() % (round < 350 ? 60 : 1500);
        Lines lines;
        for (std::size_t k = 0; k < size; ++k) {
            lines.push_back("10.0.0." + std::to_string(random() % 4) + ":" + randomPortText(random));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const Lines sorted = sortByPort(lines);
        ASSERT_EQ(sorted, literalSortByPort(lines));
        EXPECT_EQ(sortByPort(sorted), sorted);
        const Lines byIp = sortByIp(lines);
        EXPECT_EQ(sortByIp(byIp), byIp);
    }
}

// Started from arbitrary orders rather than text order, swap chains get long and classes of equal
// values large, which is where a shortcut would go wrong.
TEST(ExchangeSortTest, MatchesLiteralExchangeSortFromAnyOrder)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = random() % (round < 250 ? 80 : 700);
        // Even rounds draw from at most 8 different values and odd ones from at most 80, so large
        // groups of ties are frequent.
        const std::uint64_t range = 1 + random() % (round % 2 == 0 ? 8 : 80);
        std::vector<std::uint64_t> values(size);
        for (std::uint64_t& value : values) {
            value = random() % range;
        }

        // Pairs each value with its starting position. The position is carried along but not
        // compared, so it records where ties end up: values 2, 2, 1 take one swap and give
        // positions 2, 1, 0, where a stable sort would give 2, 0, 1.
        std::vector<std::pair<std::uint64_t, std::size_t>> literal;
        for (std::size_t k = 0; k < size; ++k) {
            literal.emplace_back(values[k], k);
        }
        std::uint64_t literalSwaps = 0;
        for (std::size_t i = 0; i + 1 < size; ++i) {
            for (std::size_t j = i + 1; j < size; ++j) {
                if (literal[i].first > literal[j].first) {
                    std::swap(literal[i], literal[j]);
                    ++literalSwaps;
                }
            }
        }
        std::vector<std::size_t> expected;
        for (const auto& item : literal) {
            expected.push_back(item.second);
        }

        SCOPED_TRACE("round " + std::to_string(round));
        std::uint64_t swaps = 0;
        ASSERT_EQ(exchangeSortOrder(values, &swaps), expected);
        // The swap count has to agree as well as the final order.
        EXPECT_EQ(swaps, literalSwaps);
    }
}

} // namespace
} // namespace talvento
