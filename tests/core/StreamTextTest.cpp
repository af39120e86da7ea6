#include "harvest/StreamText.h"

#include "tests/common/TextForms.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

using namespace talvento;
using talvento::test::splitLines;

namespace {

// A stream of text that gives at most piece bytes a read, and fails once failAt bytes are read.
struct Source
{
    std::string text;
    std::size_t piece = 1;
    std::size_t failAt = std::string::npos;
    std::size_t at = 0;

    StreamLines::Read read()
    {
        return [this](char* into, std::size_t size) -> platform::Result<std::size_t> {
            if (at >= failAt && at < text.size()) {
                return std::make_error_code(std::errc::io_error);
            }
            const std::size_t count = std::min({size, piece, text.size() - at, failAt - at});
            std::memcpy(into, text.data() + at, count);
            at += count;
            return count;
        };
    }
};

// The lines of every stretch as a run reads them, each checked against where the stretch says
// they start and that none holds more than a stretch and a read, but for one longer line.
std::vector<std::string> readStretches(StreamLines& stream, std::size_t stretch, std::size_t piece, std::size_t longest)
{
    std::vector<std::string> lines;
    bool first = true;
    for (std::shared_ptr<const StreamText> text = stream.next(); text != nullptr; text = stream.next()) {
        EXPECT_EQ(text->firstLine(), lines.size());
        EXPECT_TRUE(first || text->lineCount() > text->firstLine()) << "only the first stretch may hold no line";
        first = false;
        const std::size_t from = text->lineStart(text->firstLine());
        EXPECT_EQ(text->nextLineStart(from), from);
        EXPECT_LT(text->size() - from, stretch + piece + longest + 2);
        std::string buffer;
        std::vector<std::size_t> ends;
        const std::string_view bytes = text->read(from, text->size(), buffer, ends);
        EXPECT_EQ(ends.size(), text->lineCount() - text->firstLine());
        std::size_t start = 0;
        std::size_t index = text->firstLine();
        for (const std::size_t end : ends) {
            EXPECT_EQ(text->lineStart(index++), from + start);
            std::string_view line = bytes.substr(start, end - start);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.remove_suffix(1);
            }
            lines.emplace_back(line);
            start = end;
        }
    }
    EXPECT_TRUE(stream.ended());
    return lines;
}

std::size_t longestLine(const std::vector<std::string>& lines)
{
    std::size_t longest = 0;
    for (const std::string& line : lines) {
        longest = std::max(longest, line.size());
    }
    return longest;
}

const std::vector<std::string>& texts()
{
    static const std::vector<std::string> all {
        "",
        "1.2.3.4:80",
        "a\r\nb\rc\n\nd\n",
        "\n\nx\ry\r\n\r\nz\r",
        "a\n\rb\r\r\nc\r\n\r\n",
        std::string("1.1.1.1:1\0002.2.2.2:2\n", 20),
        std::string("\0abc\n", 5),
        std::string("a\r\0\nb", 5),
        "short\n" + std::string(100, 'x') + "\r\n1.2.3.4:80\r\n" + std::string(40, 'y'),
    };
    return all;
}

} // namespace

// The lines of a stream are the line splitter's, whatever its reads give at a time and wherever
// its stretches end: across a CR LF, after a CR that ends a stretch, a line longer than a
// stretch, the text ending at a NUL byte (the rest of the stream still read, to its end).
TEST(StreamLines, CutsLinesAsTheSplitterDoesInStretchesOfAnySize)
{
    for (const std::string& text : texts()) {
        const std::vector<std::string> lines = splitLines(text);
        for (const std::size_t piece : {1, 2, 3, 7, 64}) {
            for (const std::size_t stretch : {1, 2, 5, 16, 1 << 18}) {
                SCOPED_TRACE(testing::Message()
                             << testing::PrintToString(text) << " piece " << piece << " stretch " << stretch);
                Source source {text, piece};
                StreamLines stream(source.read(), stretch);
                EXPECT_EQ(readStretches(stream, stretch, piece, longestLine(lines)), lines);
                EXPECT_EQ(source.at, text.size());
                EXPECT_FALSE(stream.error());
                EXPECT_EQ(stream.next(), nullptr);
            }
        }
    }
}

// A read that fails ends the stream as its end would, with the lines before it, the last one
// without its break too; so does one that fails after a NUL ended the text, whose lines stand.
TEST(StreamLines, AFailedReadEndsTheStreamWithItsLinesBefore)
{
    const std::string text = std::string("1.1.1.1:1\r\n2.2.2.2:2\n3.3.3\0.3:3\n4.4.4.4:4\n", 42);
    for (std::size_t failAt = 0; failAt <= text.size(); ++failAt) {
        for (const std::size_t stretch : {1, 8, 1 << 18}) {
            SCOPED_TRACE(testing::Message() << "fail at " << failAt << " stretch " << stretch);
            Source source {text, 5, failAt};
            StreamLines stream(source.read(), stretch);
            const std::vector<std::string> lines = readStretches(stream, stretch, 5, text.size());
            EXPECT_EQ(lines, splitLines(std::string_view(text).substr(0, failAt)));
            EXPECT_EQ(stream.error(),
                      failAt < text.size() ? std::make_error_code(std::errc::io_error) : std::error_code());
        }
    }
}
