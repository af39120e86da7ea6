/*
 * Checks that text pasted into a ClipboardText is kept and cut into lines just as splitLines cuts
 * the same bytes. Both tests walk one table of paste sequences, each with the bytes expected after
 * its last paste. The first compares the box's line queries and batch reads with the splitter
 * after each paste. The second feeds the same pastes through ClipboardText::Paste in small pieces,
 * beside an uncommitted one, and compares the box with one filled by whole pastes.
 */
#include "harvest/ClipboardText.h"

#include "tests/common/TextForms.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

using namespace talvento;
using talvento::test::splitLines;

namespace {

struct PasteCase
{
    const char* name;
    std::vector<std::string> pastes;
    // The box's whole contents once the pastes are in. A line feed joins two pastes unless the box
    // is empty or already ends in a break: "b\r" followed by "\nc" gets none and forms one CR LF.
    // A paste that brings no bytes brings no line feed either.
    std::string bytes;
};

// Takes the size because a string built from the pointer alone would end at the first NUL, and the
// cases need the bytes behind it.
std::string bytes(const char* text, std::size_t size)
{
    return std::string(text, size);
}

const std::vector<PasteCase>& pasteCases()
{
    static const std::vector<PasteCase> cases {
        {"one line", {"1.2.3.4:80"}, "1.2.3.4:80"},
        {"a break between pastes", {"1.2.3.4:80", "1.2.3.4:80"}, "1.2.3.4:80\n1.2.3.4:80"},
        {"no break after a break", {"a\r\n", "b\r", "\nc"}, "a\r\nb\r\nc"},
        {"empty lines and CR", {"\n\nx\ry\r\n\r\n", "z"}, "\n\nx\ry\r\n\r\nz"},
        {"empty pastes change nothing", {"", "q", ""}, "q"},
        // A paste ends at its first NUL; the pastes after it go on as after any other.
        {"a paste ends at NUL", {"a\nb", bytes("c\0d\ne", 5), "f\ng"}, "a\nb\nc\nf\ng"},
        {"CR LF across pastes and a NUL far in",
         {"0123456789abcdef\r", bytes("\n0123\r\nab\0k\nlmnopqrstuvwxyz", 27), "m"},
         "0123456789abcdef\r\n0123\r\nab\nm"},
        {"a NUL in every paste",
         {bytes("1.2.3.4:80\0more", 15), bytes("5.6\0.7.8:81", 11), bytes("x\0\0y", 4)},
         "1.2.3.4:80\n5.6\nx"},
        {"a paste that begins with NUL adds nothing", {bytes("\0a", 2), "b", bytes("\0c", 2), "d"}, "b\nd"},
        {"NUL right after a break", {bytes("a\r\n\0b", 5), bytes("c\r\0d", 4), "\ne"}, "a\r\nc\r\ne"},
        {"a NUL past the first 16 bytes, then a long paste",
         {bytes("0123456789abcdefghij\0klmnopqrstuvwxyz0123456789", 47),
          "1.1.1.1:1\r\n2.2.2.2:2 and more than sixteen bytes"},
         "0123456789abcdefghij\n1.1.1.1:1\r\n2.2.2.2:2 and more than sixteen bytes"},
    };
    return cases;
}

} // namespace

// The clipboard box against the line splitter of source files, paste by paste.
TEST(ClipboardText, CutsLinesAsTheSplitterDoes)
{
    for (const PasteCase& c : pasteCases()) {
        SCOPED_TRACE(c.name);
        ClipboardText box;
        for (const std::string& paste : c.pastes) {
            box.paste(paste);
            const std::vector<std::string> lines = splitLines(box.bytes());
            EXPECT_EQ(box.lineCount(), lines.size());
            EXPECT_EQ(box.lines(0, lines.size() + 3), lines);
            for (std::size_t first = 0; first <= lines.size(); ++first) {
                const std::vector<std::string> one = box.lines(first, 1);
                EXPECT_EQ(one.size(), first < lines.size() ? std::size_t {1} : std::size_t {0});
            }
            // As a run reads it: in batches cut wherever a batch would end, each line with its break.
            for (std::size_t step = 1; step <= box.size() + 1; ++step) {
                std::vector<std::string> read;
                std::string buffer;
                for (std::size_t at = 0; at < box.size();) {
                    const std::size_t to = box.nextLineStart(std::min(at + step, box.size()));
                    std::vector<std::size_t> ends;
                    const std::string_view batch = box.read(at, to, buffer, ends);
                    EXPECT_EQ(batch.size(), to - at);
                    std::size_t start = 0;
                    for (const std::size_t end : ends) {
                        std::string_view line = batch.substr(start, end - start);
                        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                            line.remove_suffix(1);
                        }
                        // The ends count from the batch's start, so the offset in the box is at +
                        // start. As read gathers lines over all batches, its size is the number of
                        // the line at hand.
                        EXPECT_EQ(box.lineStart(read.size()), at + start);
                        read.emplace_back(line);
                        start = end;
                    }
                    at = to;
                }
                EXPECT_EQ(read, lines);
            }
        }
        EXPECT_EQ(box.bytes(), c.bytes);
    }
}

// A paste that comes in pieces of any size leaves the box as the paste in one; one dropped
// before its end leaves the box as it was, and the next paste goes on as if it never came.
TEST(ClipboardText, PiecesCutAsOnePaste)
{
    for (const PasteCase& c : pasteCases()) {
        SCOPED_TRACE(c.name);
        for (std::size_t step = 1; step <= 8; ++step) {
            ClipboardText box;
            ClipboardText whole;
            for (const std::string& paste : c.pastes) {
                {
                    // Ends at the closing brace without a commit. Its tail starts with a CR and
                    // ends with a line feed, so any state left behind would show as a wrong break
                    // before the next paste.
                    ClipboardText::Paste dropped(box);
                    dropped.expect(paste.size());
                    dropped.append(paste.substr(0, paste.size() / 2));
                    dropped.append("\r9.9.9.9:99\n");
                }
                {
                    ClipboardText::Paste pieces(box);
                    // A step of 1 parts a CR from its LF and leaves a NUL alone in a piece. An
                    // empty paste appends nothing and is still committed.
                    for (std::size_t at = 0; at < paste.size(); at += step) {
                        pieces.append(std::string_view(paste).substr(at, step));
                    }
                    pieces.commit();
                }
                whole.paste(paste);
                EXPECT_EQ(box.bytes(), whole.bytes());
                EXPECT_EQ(box.lineCount(), whole.lineCount());
                EXPECT_EQ(box.lines(0, box.lineCount()), whole.lines(0, whole.lineCount()));
            }
            EXPECT_EQ(box.bytes(), c.bytes);
        }
    }
}
