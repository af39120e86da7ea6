/*
 * Checks that ProxyRecognizer finds the address and port pairs in a text, and that the FoundSet
 * behind it tells new entries from repeats. Fixed lines pin down the matching rules, and random
 * texts are compared with a slow search written out here. The same text is then fed in pieces
 * through a RecognizerStream and must give the same reports as the whole. The set is tested apart
 * from the recognizer for growth, for batches and for a growth that is asked to stop.
 */
#include "harvest/ProxyRecognizer.h"

#include "harvest/RunAborted.h"
#include "tests/common/RecognizerStream.h"
#include "tests/common/TextForms.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

using namespace talvento;
using talvento::test::addText;
using talvento::test::IsValidProxy;

namespace {

// One call of the recognizer's callback. The default comparison lets whole lists be checked at
// once, so order and the new flag count as well as the text.
struct Report
{
    std::string entry;
    bool isNew = false;
    bool operator==(const Report&) const = default;
};

std::vector<Report> parse(ProxyRecognizer& recognizer, std::string_view line)
{
    std::vector<Report> reports;
    recognizer.ParseLine(line, [&](std::string_view entry, bool isNew) {
        // The text is copied into a string of its own, so that the report does not depend on how
        // long the view stays good.
        reports.push_back({std::string(entry), isNew});
    });
    return reports;
}

// Each call uses a new recognizer, so nothing found in an earlier text is remembered; the flag for
// new entries is dropped.
std::vector<std::string> entries(std::string_view line)
{
    ProxyRecognizer recognizer;
    std::vector<std::string> found;
    for (const Report& r : parse(recognizer, line)) {
        found.push_back(r.entry);
    }
    return found;
}

struct LineCase
{
    const char* name;
    std::string line;
    std::vector<std::string> expected;
};

// GoogleTest finds this by its name and argument type and prints the line itself when a case
// fails, instead of the object's bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class ParseLineCases : public testing::TestWithParam<LineCase>
{
};

TEST_P(ParseLineCases, FindsExactlyTheValidMatches)
{
    EXPECT_EQ(entries(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Recognizer, ParseLineCases,
    testing::Values(LineCase {"EmptyLine", "", {}}, LineCase {"NoColon", "1.2.3.4 80 and more", {}},
                    LineCase {"SpacesAroundColon", "1.2.3.4 : 80", {}}, LineCase {"NoPort", "proxy 1.2.3.4:", {}},
                    LineCase {"LettersAround", "a1.2.3.4:80b", {"1.2.3.4:80"}},
                    LineCase {"TwoOnOneLine", "1.2.3.4:80 5.6.7.8:8080", {"1.2.3.4:80", "5.6.7.8:8080"}},
                    LineCase {
                        "ZeroPorts", "1.2.3.4:0 1.2.3.4:00000 0.0.0.0:0", {"1.2.3.4:0", "1.2.3.4:00000", "0.0.0.0:0"}},
                    LineCase {"HighestPort", "1.2.3.4:65535", {"1.2.3.4:65535"}},
                    // Ports above 65535 are unusable, 65536 included.
                    LineCase {"PortsAboveRange", "1.2.3.4:65536 1.2.3.4:65537 1.2.3.4:99999", {}},
                    LineCase {"HighestAddress", "255.255.255.255:65535", {"255.255.255.255:65535"}},
                    LineCase {"AddressNumberAboveRange", "256.1.1.1:80 1.1.1.256:80", {}},
                    LineCase {"LongRunBeforeFirstStop", "1234.5.6.7:80", {"234.5.6.7:80"}},
                    LineCase {"InvalidLeftmostIsNotShortened", "1999.1.2.3:80", {}},
                    LineCase {"FiveDigitRun", "12345.1.1.1:80", {}},
                    LineCase {"FiveNumbers", "1.2.3.4.5:80", {"2.3.4.5:80"}},
                    LineCase {"LongMiddleNumber", "1.2345.6.7:80", {}},
                    LineCase {"LongPortIsCut", "1.2.3.4:123456", {"1.2.3.4:12345"}},
                    LineCase {"LongPortCutIntoRange", "1.2.3.4:3128000", {"1.2.3.4:31280"}},
                    LineCase {"LongPortCutOutOfRange", "1.1.1.1:80808", {}},
                    LineCase {"PortDigitsAreTaken", "1.2.3.4:5.6.7.8:90", {"1.2.3.4:5"}},
                    LineCase {"SecondColon", "1.2.3.4:80:90", {"1.2.3.4:80"}},
                    LineCase {"InvalidThenValid", "999.1.1.1:80 1.1.1.1:80", {"1.1.1.1:80"}},
                    LineCase {"PortRunsIntoNextAddress", "1.2.3.4:123456.7.8.9:80", {"1.2.3.4:12345", "6.7.8.9:80"}},
                    LineCase {"MissingNumber", "1..3.4:80 1.2.3.:80 .1.2.3:80", {}},
                    LineCase {"LeadingZerosKept", "01.02.03.04:0080", {"01.02.03.04:0080"}},
                    LineCase {"TimestampsAndUrls", "12:30:45 http://10.0.0.1:3128/x [::1]:80 a:1", {"10.0.0.1:3128"}},
                    // Bytes that look like digits in some code page are never digits.
                    LineCase {"NonAsciiDigits", "\xd9\xa1.2.3.4:80 1.2.3.\xef\xbc\x94:80", {}},
                    LineCase {"AtTextEnd", "x 9.9.9.9:9", {"9.9.9.9:9"}}),
    [](const testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

TEST(Recognizer, FlagsRepeatsWithinARun)
{
    ProxyRecognizer recognizer;
    EXPECT_EQ(parse(recognizer, "1.2.3.4:80 1.2.3.4:80"),
              (std::vector<Report> {{"1.2.3.4:80", true}, {"1.2.3.4:80", false}}));
    // What is compared is the text: the first entry was seen on the line before, while the same
    // numbers with leading zeros are new.
    EXPECT_EQ(parse(recognizer, "x1.2.3.4:80 01.02.03.04:0080"),
              (std::vector<Report> {{"1.2.3.4:80", false}, {"01.02.03.04:0080", true}}));
    EXPECT_EQ(recognizer.found().size(), 2U);

    // The memory belongs to the recognizer, so a second one reports the same entry as new again.
    ProxyRecognizer nextRun;
    EXPECT_EQ(parse(nextRun, "1.2.3.4:80"), (std::vector<Report> {{"1.2.3.4:80", true}}));
}

TEST(Recognizer, IsValidProxyChecksTheRanges)
{
    EXPECT_TRUE(IsValidProxy("0.0.0.0:0"));
    EXPECT_TRUE(IsValidProxy("255.255.255.255:65535"));
    EXPECT_TRUE(IsValidProxy("010.001.000.255:08080"));
    EXPECT_FALSE(IsValidProxy("255.255.255.255:65536"));
    EXPECT_FALSE(IsValidProxy("256.0.0.0:1"));
    EXPECT_FALSE(IsValidProxy("0.0.0.999:1"));
    EXPECT_FALSE(IsValidProxy("1.2.3.4"));
    EXPECT_FALSE(IsValidProxy(" 1.2.3.4:80"));
}

TEST(Recognizer, FoundSetKeepsEveryDistinctTextThroughGrowth)
{
    FoundSet set;
    std::vector<std::string> texts;
    for (unsigned i = 0; i < 20000; ++i) {
        // The two numbers spell i in base 256, so no two values share a head: 300 gives "44.1".
        const std::string head = std::to_string(i % 256) + "." + std::to_string(i / 256);
        texts.push_back(head + ".0.1:" + std::to_string(i % 7));
        // Only the leading zero tells it apart.
        texts.push_back(head + ".00.1:" + std::to_string(i % 7));
    }
    texts.push_back("255.255.255.255:65535");
    // This differs from the entry before it by a missing last digit, so the length of the port has
    // to count.
    texts.push_back("255.255.255.255:6553");
    for (const std::string& text : texts) {
        EXPECT_TRUE(addText(set, text)) << text;
    }
    // The second pass comes after all growth, so a text lost or changed when the table grew would
    // be taken as new here.
    for (const std::string& text : texts) {
        EXPECT_FALSE(addText(set, text)) << text;
    }
    EXPECT_EQ(set.size(), texts.size());
}

TEST(Recognizer, FoundSetBatchesAgreeWithOneByOne)
{
    // Repeats inside one batch, across batches, and batches that make the table grow.
    std::mt19937 random(3);
    std::vector<std::uint64_t> entries;
    for (unsigned i = 0; i < 30000; ++i) {
        // With 30000 draws from 12000 numbers, repeats are certain. Address and port both follow
        // from the number, so equal numbers give equal entries and different ones do not.
        const auto pick = static_cast<unsigned>(random() % 12000);
        entries.push_back(ProxyEntry::pack("10." + std::to_string(pick % 256) + "." + std::to_string(pick / 256)
                                           + ".1:" + std::string(1 + pick % 3, '8'))
                              .bits());
    }
    FoundSet oneByOne;
    FoundSet batched;
    std::size_t done = 0;
    // The sizes add up to 30000, which uses every entry exactly once. The last batch is much
    // larger than all before it together.
    for (std::size_t size : {1U, 2U, 300U, 5000U, 24697U}) {
        // A plain array is used because a vector of bool packs its values and has no bool pointer
        // to hand out.
        const auto isNew = std::make_unique<bool[]>(size);
        const std::size_t added = batched.insertBatch(entries.data() + done, size, isNew.get());
        std::size_t expectedAdded = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Inserting in the same order gives the expected flags: where an entry stands twice in
            // one batch, the first is new and the second is not.
            const bool expected = oneByOne.insert(entries[done + i]);
            ASSERT_EQ(isNew[i], expected) << done + i;
            expectedAdded += expected ? 1 : 0;
        }
        EXPECT_EQ(added, expectedAdded);
        done += size;
    }
    EXPECT_EQ(done, entries.size());
    EXPECT_EQ(batched.size(), oneByOne.size());
}

TEST(Recognizer, FoundSetKeepsEveryEntryWhereverItsTableGrows)
{
    // Random words make runs at the table's start and runs that wrap round its end, at every size:
    // growths one doubling at a time and by a jump where the large table stands, then out of it.
    std::mt19937_64 random(7);
    FoundSet set;
    std::vector<std::uint64_t> entries;
    for (const std::size_t size : {400000U, 1300000U, 1700000U}) {
        // Making room ahead of the second size brings about the jump; the other two sizes are
        // reached by inserting alone.
        if (size == 1300000U) {
            set.reserve(size);
        }
        while (set.size() < size) {
            // Setting the lowest bit keeps every entry odd, and so never zero. The lookups further
            // down clear that bit, which makes them even and certain to be absent.
            const std::uint64_t entry = random() | 1;
            // A random word may come up twice; it is kept once, so that the list and the set have
            // the same size at the end.
            if (set.insert(entry)) {
                entries.push_back(entry);
            }
        }
        SCOPED_TRACE(size);
        for (const std::uint64_t entry : entries) {
            ASSERT_TRUE(set.contains(entry));
        }
        for (int i = 0; i < 1000; ++i) {
            ASSERT_FALSE(set.contains(random() & ~std::uint64_t {1}));
        }
    }
    EXPECT_EQ(set.size(), entries.size());
}

TEST(Recognizer, FoundSetGrowthAskedToStopLeavesTheSetAsItWas)
{
    // Enough entries that the next growth moves more than a million slots.
    FoundSet set;
    std::vector<std::uint64_t> entries;
    for (std::uint64_t i = 1; set.size() < 700000; ++i) {
        entries.push_back(ProxyEntry::pack("10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255)
                                           + "." + std::to_string(i & 255) + ":80")
                              .bits());
        set.insert(entries.back());
    }
    std::stop_source stop;
    set.setStop(stop.get_token());
    // The stop is already requested when the inserts begin, yet they succeed until one needs the
    // table to grow.
    stop.request_stop();
    std::uint64_t more = ProxyEntry::pack("1.2.3.4:5").bits();
    bool stopped = false;
    // The bound ends the loop if no stop is noticed; the assertion after it then fails instead of
    // the test running on.
    for (std::size_t i = 0; i < 2000000 && !stopped; ++i) {
        try {
            // When this throws, the next line is skipped and the variable still holds the refused
            // entry, which the end of the test relies on.
            set.insert(more);
            more = ProxyEntry::pack("11." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "."
                                    + std::to_string(i & 255) + ":80")
                       .bits();
        } catch (const RunAborted&) {
            stopped = true;
        }
    }
    ASSERT_TRUE(stopped);
    // Once the stop is gone, every entry is still there and the refused one goes in.
    set.setStop({});
    for (const std::uint64_t entry : entries) {
        // A false result means that the entry is already in the set, so this proves that nothing
        // was lost without changing the set.
        ASSERT_FALSE(set.insert(entry));
    }
    EXPECT_TRUE(set.insert(more));
}

// A literal leftmost-greedy search of the pattern, position by position, as a reference.
std::vector<std::string> referenceMatches(std::string_view text)
{
    std::vector<std::string> found;
    // Counts the digits from a position, up to the given most, and gives zero at or past the end
    // of the text.
    const auto digits = [&](std::size_t at, std::size_t most) {
        std::size_t n = 0;
        while (at + n < text.size() && n < most && isAsciiDigit(text[at + n])) {
            ++n;
        }
        return n;
    };
    for (std::size_t start = 0; start < text.size();) {
        std::size_t at = start;
        bool ok = true;
        for (int number = 0; number < 4 && ok; ++number) {
            const std::size_t n = digits(at, 3);
            const char separator = number < 3 ? '.' : ':';
            // Taking as many digits as allowed needs no second try with fewer: after a shorter
            // number the next character would be a digit and not the separator.
            ok = n > 0 && at + n < text.size() && text[at + n] == separator;
            at += n + 1;
        }
        const std::size_t port = ok ? digits(at, 5) : 0;
        if (port == 0) {
            // A start that does not match moves on by one character, so in "1234.5.6.7:80" the
            // search fails at 1 and succeeds at 2.
            ++start;
            continue;
        }
        const std::string candidate(text.substr(start, at + port - start));
        if (IsValidProxy(candidate)) {
            found.push_back(candidate);
        }
        // The search continues behind the match even if its numbers were out of range, so no
        // shorter match is looked for inside it.
        start = at + port;
    }
    return found;
}

std::string randomText(std::mt19937& random, std::size_t length)
{
    // Full stops, colons and some digits are repeated to make them likelier, since evenly drawn
    // characters would seldom form a match.
    static constexpr std::string_view Alphabet = "0123456789....::::12a \n\r";
    std::uniform_int_distribution<std::size_t> pick(0, Alphabet.size() - 1);
    std::string text(length, ' ');
    for (char& c : text) {
        c = Alphabet[pick(random)];
    }
    return text;
}

// Numbers of up to four digits run together with full stops, colons and other bytes, so that most
// colons have a near miss before them and matches stand among them at every offset.
std::string nearMisses(std::mt19937& random, std::size_t length)
{
    static constexpr std::string_view Joints = "......:::: ,x";
    std::uniform_int_distribution<std::size_t> joint(0, Joints.size() - 1);
    std::uniform_int_distribution<int> digits(1, 4);
    std::uniform_int_distribution<int> digit('0', '9');
    std::string text;
    // The last number and its joint are added whole, so the text can be up to 4 characters longer
    // than asked for.
    while (text.size() < length) {
        for (int n = digits(random); n > 0; --n) {
            text.push_back(static_cast<char>(digit(random)));
        }
        text.push_back(Joints[joint(random)]);
    }
    return text;
}

TEST(Recognizer, MatchesALiteralSearchOnRandomText)
{
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(random, 200);
        // Puts the random text into the failure message, so that it can be turned into a fixed
        // case.
        SCOPED_TRACE(text);
        EXPECT_EQ(entries(text), referenceMatches(text));
    }
    for (int round = 0; round < 300; ++round) {
        const std::string text = nearMisses(random, 1000);
        SCOPED_TRACE(text);
        EXPECT_EQ(entries(text), referenceMatches(text));
    }
}

// Feeds text to the stream in pieces cut at the given sizes, each piece read into the same place.
std::vector<Report> streamed(std::string_view text, const std::vector<std::size_t>& cuts)
{
    ProxyRecognizer recognizer;
    std::vector<Report> reports;
    auto report = [&](std::string_view entry, bool isNew) { reports.push_back({std::string(entry), isNew}); };
    test::RecognizerStream<decltype(report)> stream(recognizer, report);
    // Leaves Carry bytes free in front of the place where every piece is put. Each piece
    // overwrites the one before it, so a match across a cut cannot be read from the old text
    // there.
    std::vector<char> buffer(ProxyScanner::Carry + text.size() + 1);
    char* const piece = buffer.data() + ProxyScanner::Carry;
    std::size_t pos = 0;
    for (std::size_t cut : cuts) {
        // A cut larger than the rest is shortened, and further cuts then feed empty pieces, which
        // must change nothing.
        const std::size_t n = std::min(cut, text.size() - pos);
        std::copy_n(text.data() + pos, n, piece);
        stream.feed(piece, n);
        pos += n;
    }
    std::copy_n(text.data() + pos, text.size() - pos, piece);
    stream.feed(piece, text.size() - pos);
    // Has to come after the last piece, as it tells the stream that no more text follows.
    stream.finish(piece);
    return reports;
}

TEST(Recognizer, StreamedPiecesGiveTheSameReportsAsTheWholeText)
{
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomText(random, 120);
        ProxyRecognizer whole;
        const std::vector<Report> expected = parse(whole, text);
        // Eight cuts of 20 on average are more than 120 characters, so many rounds end with empty
        // pieces, and a size of 0 can also fall in the middle.
        std::uniform_int_distribution<std::size_t> size(0, 40);
        std::vector<std::size_t> cuts;
        for (int i = 0; i < 8; ++i) {
            cuts.push_back(size(random));
        }
        SCOPED_TRACE(text);
        EXPECT_EQ(streamed(text, cuts), expected);
    }
    // Every single cut position through a match, its port and its address.
    const std::string text = "x1234.5.6.7:12345678 9.9.9.9:3128 1.2.3.4:5.6.7.8:90";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        ProxyRecognizer whole;
        const std::vector<Report> expected = parse(whole, text);
        EXPECT_EQ(streamed(text, {cut}), expected) << cut;
        // Three pieces of a single byte follow the cut, so one match can be spread over several
        // pieces.
        EXPECT_EQ(streamed(text, {cut, 1, 1, 1}), expected) << cut;
    }
}

} // namespace
