#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// The text of a text box as the window held it at one moment. It never changes, and any thread
// may read it for as long as it holds it: a run reads the lines itself, so that reading a box
// costs the window's thread nothing.
//
// Places in the text are offsets in the units that the text itself counts (UTF-16 units of a
// text box, bytes of the clipboard box); the text's lines run from offset 0 to size(), but for a
// stretch of a stream (StreamText), which holds only its own lines and is asked for no others.
class BoxText
{
public:
    virtual ~BoxText() = default;

    // The box's lines (without a last one that is empty).
    virtual std::size_t lineCount() const = 0;
    // Where the lines end: the end of the last one, its line break included.
    virtual std::size_t size() const = 0;
    // Where line `line` starts; size() for lineCount() and beyond.
    virtual std::size_t lineStart(std::size_t line) const = 0;
    // Where the first line that starts at offset or after it starts; size() when none does.
    virtual std::size_t nextLineStart(std::size_t offset) const = 0;
    // The lines in [from, to), both where lines start or size(), as bytes in which every ASCII
    // character is itself and every other character one or more bytes of 0x80 and above: a
    // character outside ASCII never reads as a digit, a full stop or a colon, so the recognizer
    // finds in them what it finds in the lines' UTF-8. Each line is followed by its line break
    // (bytes that are none of those either), the last one where the text has one. Appends to
    // lineEnds where each line ends in the result, its break included. The result is either
    // buffer's or the text's own; it holds to - from bytes.
    virtual std::string_view read(std::size_t from, std::size_t to, std::string& buffer,
                                  std::vector<std::size_t>& lineEnds) const = 0;
};

} // namespace talvento
