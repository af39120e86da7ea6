/*
 * Checks a store of address and port lines against functions that do the same work on plain string
 * lists. Tests fill a store through storeOf or appendLines, run an operation and compare the lines
 * it gives back with the result of sortByPort, sortByIp or resultFileBytes, or with literal text.
 * Random lists, hand-written ties and an exhaustive port list are all sorted, because the order
 * among ports of equal value has to match too. The last test saves a store to disk and reads back
 * the raw bytes.
 */
#include "results/ResultStore.h"

#include "TempFolder.h"
#include "results/ResultFile.h"
#include "tests/common/ResultList.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace talvento {
namespace {

using Lines = std::vector<std::string>;

ResultStore storeOf(const Lines& lines)
{
    ResultStore store;
    store.assign(lines);
    return store;
}

// Entries with the digit strings that make the orders differ: leading zeros, prefixes of one
// another, equal values in different digits, and repeats.
Lines randomLines(std::mt19937& random, std::size_t count, unsigned portTexts)
{
    const char* const numbers[] = {"0", "00", "1", "01", "001", "10", "100", "2", "25", "255", "9", "99"};
    std::vector<std::string> ports;
    for (unsigned i = 0; i < portTexts; ++i) {
        std::string port = std::to_string(random() % 65536);
        // About one port in three gets up to two extra zeros, and the cut to five characters can
        // then drop real digits: 65535 with two zeros becomes 00655.
        port.insert(0, random() % 3 == 0 ? random() % 3 : 0, '0');
        ports.push_back(port.substr(0, 5));
    }
    Lines lines;
    for (std::size_t k = 0; k < count; ++k) {
        // About one line in five repeats an earlier one. The empty check must come first, since
        // the modulo would otherwise divide by zero.
        if (!lines.empty() && random() % 5 == 0) {
            lines.push_back(lines[random() % lines.size()]);
            continue;
        }
        std::string line;
        for (int n = 0; n < 4; ++n) {
            line += numbers[random() % std::size(numbers)];
            line += n < 3 ? '.' : ':';
        }
        // Needs portTexts of at least 1 whenever count is above 0, or this modulo divides by zero.
        lines.push_back(line + ports[random() % ports.size()]);
    }
    return lines;
}

TEST(ResultStoreTest, SortsAsTheLineByLineOperations)
{
    std::mt19937 random(7);
    for (const unsigned portTexts : {1U, 3U, 40U, 2000U}) {
        for (const std::size_t count :
             {std::size_t {0}, std::size_t {1}, std::size_t {2}, std::size_t {500}, std::size_t {20000}}) {
            SCOPED_TRACE(std::to_string(count) + " lines, " + std::to_string(portTexts) + " port texts");
            const Lines lines = randomLines(random, count, portTexts);
            ResultStore store = storeOf(lines);
            EXPECT_EQ(store.lines(), lines);
            store.sortByPort();
            EXPECT_EQ(store.lines(), sortByPort(lines));
            // Sorting an already sorted store must change nothing, tie order included.
            store.sortByPort();
            EXPECT_EQ(store.lines(), sortByPort(lines));
            // Starts again from the unsorted lines; otherwise ties by address would come out in
            // port order.
            store = storeOf(lines);
            store.sortByIp();
            EXPECT_EQ(store.lines(), sortByIp(lines));
        }
    }
}

TEST(ResultStoreTest, KeepsTheTieOrderOfPortTextsOfEqualValue)
{
    // The third line decides how 80 and 080 are ordered: beside 3128 the 080 goes first, beside 9
    // they keep their input order. In the last case the four lines with port 80 stay in input
    // order, whatever their addresses.
    const std::pair<Lines, Lines> cases[] = {
        {{"5.5.5.5:80", "6.6.6.6:080", "7.7.7.7:3128"}, {"6.6.6.6:080", "5.5.5.5:80", "7.7.7.7:3128"}},
        {{"5.5.5.5:80", "6.6.6.6:080", "7.7.7.7:9"}, {"7.7.7.7:9", "5.5.5.5:80", "6.6.6.6:080"}},
        {{"9.1.1.1:80", "10.0.0.1:8080", "1.2.3.45:80", "1.2.3.4:3128", "9.1.1.1:80", "1.2.3.4:80"},
         {"9.1.1.1:80", "1.2.3.45:80", "9.1.1.1:80", "1.2.3.4:80", "1.2.3.4:3128", "10.0.0.1:8080"}},
    };
    for (const auto& [lines, sorted] : cases) {
        ResultStore store = storeOf(lines);
        store.sortByPort();
        EXPECT_EQ(store.lines(), sorted);
        EXPECT_EQ(store.lines(), sortByPort(lines));
    }
}

TEST(ResultStoreTest, EveryPortTextOnceMatchesTheOldSort)
{
    // All 111,110 digit strings of 1 to 5 digits, values past 65535 included, in reverse order.
    Lines lines;
    for (int length = 5; length >= 1; --length) {
        int top = 1;
        for (int i = 0; i < length; ++i) {
            top *= 10;
        }
        for (int value = top - 1; value >= 0; --value) {
            std::string port = std::to_string(value);
            // Pads to the current length, so value 7 at length 3 gives 007.
            lines.push_back("1.2.3.4:" + std::string(static_cast<std::size_t>(length) - port.size(), '0') + port);
        }
    }
    ResultStore store = storeOf(lines);
    store.sortByPort();
    EXPECT_EQ(store.lines(), sortByPort(lines));
}

TEST(ResultStoreTest, AppendsLinesAndGivesTextBack)
{
    ResultStore store;
    store.appendLines("1.2.3.4:80\n001.2.3.4:080\n");
    store.appendLines("");
    store.appendLines("255.255.255.255:65535\n");
    ASSERT_EQ(store.size(), 3U);
    // The second index is exclusive: 1 to 2 is one line, 2 to 2 is none. The separator stands only
    // between lines, not after the last.
    EXPECT_EQ(store.joined(0, 3, "\n"), "1.2.3.4:80\n001.2.3.4:080\n255.255.255.255:65535");
    EXPECT_EQ(store.joined(1, 2, "\n"), "001.2.3.4:080");
    EXPECT_EQ(store.joined(2, 2, "\n"), "");
    EXPECT_EQ(store.fileBytes(), resultFileBytes(store.lines()));
    EXPECT_LE(store.memoryBytes(), 16 * store.size() + 16);
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.memoryBytes(), 0U);
    EXPECT_EQ(store.fileBytes(), "");
}

class ResultStoreFileTest : public test::TempFolder
{
};

TEST_F(ResultStoreFileTest, SavesCrLfBytesAndReportsTheOldErrors)
{
    // Longer than the 26 bytes saved next, so leftovers of the old content would show.
    write("proxies.txt", std::string(100, 'x'));
    const std::string path = this->path("proxies.txt");
    saveResultFile(path, storeOf({"1.2.3.4:80", "5.6.7.8:3128"}));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "1.2.3.4:80\r\n5.6.7.8:3128\r\n");

    const std::string missing = this->path("no-such-folder/proxies.txt");
    try {
        saveResultFile(missing, storeOf({"1.2.3.4:80"}));
        FAIL() << "saved into a missing folder";
    } catch (const std::runtime_error& error) {
        // rfind from position 0 matches only at the start, so the text after the quoted path is
        // left open.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + missing + "\". ", 0), 0U) << error.what();
    }
}

} // namespace
} // namespace talvento
