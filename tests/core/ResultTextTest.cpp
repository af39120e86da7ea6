/*
 * Checks the mapping between character offsets in the joined text of a store and places given as
 * line and column. The fixture loads three lines into a store, and the tests query a ResultText
 * bound to it, with the same text written out as the reference. Later tests change the store
 * behind the view, to show which changes it notices by itself and which need reset.
 */
#include "results/ResultText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace talvento {
namespace {

using Position = ResultText::Position;

// Lines of different lengths, so that an offset off by a line's length shows.
const std::vector<std::string> Lines = {"1.2.3.4:5", "10.20.30.40:8080", "255.255.255.255:65535"};
// 48 characters: lines of 9, 16 and 21 plus two breaks, so the lines start at offsets 0, 10 and
// 27.
const std::string Joined = "1.2.3.4:5\n10.20.30.40:8080\n255.255.255.255:65535";

class ResultTextTest : public ::testing::Test
{
protected:
    ResultTextTest() { store.assign(Lines); }

    ResultStore store;
    // Declared after store because it is built from it. The lines arrive later, in the constructor
    // body, so the view must read the store as it is when asked.
    ResultText text {store};
};

TEST_F(ResultTextTest, EveryOffsetAndPlaceAgreeWithTheJoinedText)
{
    ASSERT_EQ(text.characterCount(), Joined.size());
    Position expected;
    for (std::size_t offset = 0; offset <= Joined.size(); ++offset) {
        EXPECT_EQ(text.positionAt(offset), expected) << offset;
        EXPECT_EQ(text.offsetOf(expected), offset) << offset;
        if (offset < Joined.size() && Joined[offset] == '\n') {
            expected = {expected.line + 1, 0};
        } else {
            ++expected.column;
        }
    }
    // Past the end: the end itself.
    EXPECT_EQ(text.positionAt(Joined.size() + 5), text.endPosition());
    EXPECT_EQ(text.endPosition(), (Position {2, Lines[2].size()}));
}

TEST_F(ResultTextTest, TextBetweenTwoPlaces)
{
    struct Case
    {
        Position from;
        Position to;
        std::string text;
    };
    const Case cases[] = {
        {{0, 0}, {2, 21}, Joined},
        {{0, 2}, {0, 5}, "2.3"},
        {{0, 8}, {1, 3}, "5\n10."},
        {{0, 9}, {1, 0}, "\n"},
        {{1, 12}, {2, 4}, "8080\n255."},
        // Places beyond a line or the list stand at its end.
        {{0, 50}, {1, 2}, "\n10"},
        {{1, 16}, {9, 99}, "\n255.255.255.255:65535"},
        {{1, 16}, {9, 9}, "\n255.255.2"},
        // Backwards or empty: nothing.
        {{1, 3}, {0, 8}, ""},
        {{1, 3}, {1, 3}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text.textBetween(c.from, c.to), c.text) << c.from.line << ":" << c.from.column;
    }
}

TEST_F(ResultTextTest, LinesAddedAfterTheStartsWereKnownCount)
{
    // Asking once before the append makes the view work out its line starts, which then have to be
    // extended.
    ASSERT_EQ(text.characterCount(), Joined.size());
    store.appendLines("7.7.7.7:77\n");
    // Ten new characters plus the break that now follows the old last line; the final break of the
    // appended text is not counted.
    EXPECT_EQ(text.characterCount(), Joined.size() + 11);
    EXPECT_EQ(text.offsetOf({3, 1}), Joined.size() + 2);
    EXPECT_EQ(text.positionAt(Joined.size() + 1), (Position {3, 0}));
    EXPECT_EQ(text.textBetween({2, 20}, {3, 2}), "5\n7.");
}

TEST_F(ResultTextTest, ARewriteIsCountedAfresh)
{
    ASSERT_EQ(text.characterCount(), Joined.size());
    // As long as before, with other lengths: only a reset tells.
    store.assign({"255.255.255.255:65535", "1.2.3.4:5", "10.20.30.40:8080"});
    // Both lists have 3 lines and 48 characters. The new lines start at 0, 22 and 32.
    text.reset();
    EXPECT_EQ(text.offsetOf({1, 0}), 22U);
    EXPECT_EQ(text.positionAt(32), (Position {2, 0}));
    // A shorter list needs no word.
    store.assign({"1.2.3.4:5"});
    EXPECT_EQ(text.characterCount(), 9U);
}

TEST(ResultTextEmpty, HasOneEmptyPlace)
{
    const ResultStore store;
    const ResultText text(store);
    EXPECT_EQ(text.characterCount(), 0U);
    EXPECT_EQ(text.positionAt(4), Position {});
    EXPECT_EQ(text.offsetOf({3, 3}), 0U);
    EXPECT_EQ(text.clamped({3, 3}), Position {});
    EXPECT_EQ(text.textBetween({0, 0}, {5, 5}), "");
    EXPECT_EQ(text.lineLength(0), 0U);
}

} // namespace
} // namespace talvento
