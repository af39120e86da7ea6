#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// Where a line of a box's text starts: its number, and its offset in the units that the text
// itself counts (for example UTF-16 units of a text box, bytes of the clipboard box).
struct TextPosition
{
    std::size_t line = 0;
    std::size_t offset = 0;
};

// The text of a text box as the window held it at one moment. It never changes, and any thread
// may read it for as long as it holds it: a run reads the lines itself, so that reading a box
// costs the window's thread nothing.
class BoxText
{
public:
    virtual ~BoxText() = default;

    // The box's lines (without a last one that is empty).
    virtual std::size_t lineCount() const = 0;
    // Where line `line` starts, line at most lineCount().
    virtual TextPosition lineStart(std::size_t line) const = 0;
    // Lines [from.line, from.line + count), count at most lineCount() - from.line, as bytes in
    // which every ASCII character is itself and every other character one or more bytes of 0x80
    // and above: a character outside ASCII never reads as a digit, a full stop or a colon, so the
    // recognizer finds in them what it finds in the lines' UTF-8. Each line but possibly the last
    // is followed by its line break, bytes that are none of those either. Appends to lineEnds
    // where each line ends in the result, its break included. The result is either buffer's or
    // the text's own; the next line starts at {from.line + count, from.offset + result.size()}.
    virtual std::string_view read(TextPosition from, std::size_t count, std::string& buffer,
                                  std::vector<std::size_t>& lineEnds) const = 0;
};

} // namespace talvento
