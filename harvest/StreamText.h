#pragma once

#include "harvest/BoxText.h"
#include "platform/Result.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvento {

// A stretch of the lines of a stream (standard input, a named pipe) as a box's text: lines
// [firstLine(), lineCount()) of the stream, whole, at the offsets they have in the stream's text.
// The lines before it are gone, and a run never asks for them: it reads a stream stretch by stretch.
class StreamText final : public BoxText
{
public:
    std::size_t firstLine() const { return m_firstLine; }
    // The lines read so far.
    std::size_t lineCount() const override { return m_firstLine + m_starts.size(); }
    std::size_t size() const override { return m_base + m_size; }
    std::size_t lineStart(std::size_t line) const override;
    std::size_t nextLineStart(std::size_t offset) const override;
    // The bytes themselves, as the clipboard's box gives them.
    std::string_view read(std::size_t from, std::size_t to, std::string& buffer,
                          std::vector<std::size_t>& lineEnds) const override;

private:
    friend class StreamLines;

    // Room for room more bytes.
    void reserve(std::size_t room);

    std::size_t m_firstLine = 0;
    // Where m_bytes begins in the stream's text.
    std::size_t m_base = 0;
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    // Where each line starts in m_bytes.
    std::vector<std::size_t> m_starts;
};

// Reads a stream and cuts it into lines as source files are cut (at CR, LF or CR LF, ending at its
// first NUL byte), a stretch of whole lines at a time, so that a stream of any length is held a
// stretch or two at a time. The last line, which no break ends, comes with the stream's end.
class StreamLines
{
public:
    // Reads into the buffer up to the size given, waiting for bytes; 0 at the end.
    using Read = std::function<platform::Result<std::size_t>(char*, std::size_t)>;

    // About what a stretch holds: small enough that a stretch is still in the cache when the run
    // scans it, which is what a bigger one loses (measured on dense text through a pipe).
    static constexpr std::size_t StretchBytes = std::size_t {1} << 18;

    // A stretch holds about stretchBytes of whole lines, or one longer line.
    explicit StreamLines(Read read, std::size_t stretchBytes = StretchBytes);

    // The lines after those given so far, waiting for them: at least one unless the stream has
    // ended, the first stretch then holding none. Null once every line has been given.
    std::shared_ptr<const StreamText> next();
    // Whether the stream has ended, at its end, a NUL byte or a failed read.
    bool ended() const { return m_ended; }
    // Why a read failed, if one did; the lines before it are the stream's.
    std::error_code error() const { return m_error; }

private:
    // The stretches that the run has let go of, kept with their memory for the next ones: a
    // stretch's pages are touched once, not once a stretch. Shared with the stretches given out,
    // which may be let go of on any thread, after this reader.
    struct Spares
    {
        std::mutex mutex;
        std::vector<std::unique_ptr<StreamText>> texts;
    };

    std::unique_ptr<StreamText> spare();
    std::shared_ptr<const StreamText> given(std::unique_ptr<StreamText> text);
    // Reads into text until it holds a stretch; false once the stream has ended.
    bool fill(StreamText& text);
    // Cuts what text holds past m_cutTo into lines; true at a NUL.
    bool cut(StreamText& text);
    // Reads the rest of the stream, which a NUL ended, to its end.
    void drain();

    Read m_read;
    const std::size_t m_stretchBytes;
    std::shared_ptr<Spares> m_spares = std::make_shared<Spares>();
    bool m_ended = false;
    bool m_given = false;
    std::error_code m_error;
    // The text being read: the line not yet ended begins at m_open, and what stands before
    // m_cutTo has been cut.
    std::unique_ptr<StreamText> m_text;
    std::size_t m_open = 0;
    std::size_t m_cutTo = 0;
    bool m_afterCr = false;
};

} // namespace talvento
