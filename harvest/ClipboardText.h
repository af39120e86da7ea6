#pragma once

#include "harvest/BoxText.h"
#include "platform/GrowingArray.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// What the Clipboard runs have pasted so far, as bytes, with its lines cut as source files are
// (at CR, LF or CR LF). Each paste ends at its own first NUL byte, as a paste into a text box
// does; the next paste goes on after it. It is never emptied.
//
// A Clipboard run reads it as a BoxText, without copying it: it changes only by a paste, and that
// comes only at the start of a run, before the run reads it.
class ClipboardText final : public BoxText
{
    struct Line
    {
        std::size_t start;
        std::size_t length;
    };

public:
    // Appends a paste. A line break goes in between when the earlier text does not end in one,
    // so that two pastes never join into an address that was in neither.
    void paste(std::string_view text);

    // A paste that comes in pieces, each cut into lines as it comes, so that a big clipboard is cut
    // while its owner sends the next piece. Until commit(), the box stays as it was before the
    // paste should the paste be dropped instead.
    class Paste
    {
    public:
        explicit Paste(ClipboardText& text);
        ~Paste();
        Paste(const Paste&) = delete;
        Paste& operator=(const Paste&) = delete;

        // Room for the bytes that the source says will come.
        void expect(std::size_t bytes);
        void append(std::string_view piece);
        void commit() { m_done = true; }

    private:
        ClipboardText& m_text;
        const std::size_t m_bytes;
        const std::size_t m_lineCount;
        const Line m_lastLine;
        const std::size_t m_cut;
        bool m_started = false;
        bool m_ended = false;
        bool m_done = false;
    };

    std::string_view bytes() const noexcept { return std::string_view(m_bytes.data(), m_bytes.size()); }
    std::size_t lineCount() const noexcept override { return m_lines.size(); }
    // Lines [first, first + n), n at most maxLines and fewer at the end.
    std::vector<std::string> lines(std::size_t first, std::size_t maxLines) const;

    std::size_t size() const override;
    std::size_t lineStart(std::size_t line) const override;
    std::size_t nextLineStart(std::size_t offset) const override;
    // The bytes themselves: what the recognizer reads of a line is the line.
    std::string_view read(std::size_t from, std::size_t to, std::string& buffer,
                          std::vector<std::size_t>& lineEnds) const override;

private:
    // The lines after the text is added; true when a NUL ended the paste.
    bool cut();
    // A line break between the earlier text and a paste.
    void separate();

    // A big clipboard comes in pieces without its size: the text and its lines grow in place, and
    // their memory comes on huge pages, whose first touch costs a fraction of small pages'.
    platform::GrowingArray<char> m_bytes;
    platform::GrowingArray<Line> m_lines;
    // Where cutting goes on at the next paste; the line there may grow.
    std::size_t m_cut = 0;
};

} // namespace talvento
