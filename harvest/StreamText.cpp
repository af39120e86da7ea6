#include "harvest/StreamText.h"

#include "harvest/LineBreaks.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace talvento {

std::size_t StreamText::lineStart(std::size_t line) const
{
    assert(line >= m_firstLine && "a stretch holds none of the lines before it");
    const std::size_t index = line - m_firstLine;
    return index < m_starts.size() ? m_base + m_starts[index] : size();
}

std::size_t StreamText::nextLineStart(std::size_t offset) const
{
    const std::size_t at = offset - std::min(offset, m_base);
    const auto next = std::lower_bound(m_starts.begin(), m_starts.end(), at);
    return next == m_starts.end() ? size() : m_base + *next;
}

std::string_view StreamText::read(std::size_t from, std::size_t to, std::string& /*buffer*/,
                                  std::vector<std::size_t>& lineEnds) const
{
    assert(from >= m_base && to <= size() && "a stretch holds none of the lines before it");
    const auto first = std::lower_bound(m_starts.begin(), m_starts.end(), from - m_base);
    const auto last = std::lower_bound(first, m_starts.end(), to - m_base);
    // Between two lines stand only the break of the first.
    for (auto line = first; line != last; ++line) {
        lineEnds.push_back((line + 1 == last ? to : m_base + *(line + 1)) - from);
    }
    return std::string_view(m_bytes.get() + (from - m_base), to - from);
}

namespace {

// The room a read is given at least.
constexpr std::size_t ReadRoom = std::size_t {1} << 16;

} // namespace

void StreamText::reserve(std::size_t room)
{
    if (m_capacity - m_size >= room) {
        return;
    }
    m_capacity = std::max(m_capacity * 2, m_size + room);
    std::unique_ptr<char[]> grown(new char[m_capacity]);
    if (m_size > 0) {
        std::memcpy(grown.get(), m_bytes.get(), m_size);
    }
    m_bytes = std::move(grown);
}

StreamLines::StreamLines(Read read, std::size_t stretchBytes)
    : m_read(std::move(read))
    , m_stretchBytes(std::max<std::size_t>(1, stretchBytes))
    , m_text(spare())
{
}

std::unique_ptr<StreamText> StreamLines::spare()
{
    std::unique_ptr<StreamText> text;
    {
        const std::lock_guard lock(m_spares->mutex);
        if (!m_spares->texts.empty()) {
            text = std::move(m_spares->texts.back());
            m_spares->texts.pop_back();
        }
    }
    if (text == nullptr) {
        text = std::make_unique<StreamText>();
    }
    text->m_size = 0;
    text->m_starts.clear();
    text->reserve(m_stretchBytes + ReadRoom);
    return text;
}

std::shared_ptr<const StreamText> StreamLines::next()
{
    if (m_given) {
        return nullptr;
    }
    if (!m_ended && fill(*m_text)) {
        // A stretch of whole lines: the line not yet ended begins the next one.
        std::unique_ptr<StreamText> rest = spare();
        rest->m_firstLine = m_text->lineCount();
        rest->m_base = m_text->m_base + m_open;
        const std::size_t carried = m_text->m_size - m_open;
        rest->reserve(carried + ReadRoom);
        if (carried > 0) {
            std::memcpy(rest->m_bytes.get(), m_text->m_bytes.get() + m_open, carried);
        }
        rest->m_size = carried;
        m_text->m_size = m_open;
        m_cutTo -= m_open;
        m_open = 0;
        m_text.swap(rest);
        return given(std::move(rest));
    }
    m_given = true;
    // The first stretch comes even without a line: a stream that holds none is a text of none.
    if (m_text->m_starts.empty() && m_text->m_firstLine > 0) {
        m_text.reset();
        return nullptr;
    }
    return given(std::move(m_text));
}

std::shared_ptr<const StreamText> StreamLines::given(std::unique_ptr<StreamText> text)
{
    return std::shared_ptr<const StreamText>(text.release(), [spares = m_spares](const StreamText* done) {
        std::unique_ptr<StreamText> back(const_cast<StreamText*>(done));
        const std::lock_guard lock(spares->mutex);
        // More are never let go of at once: one is being read while the run reads another.
        if (spares->texts.size() < 2) {
            spares->texts.push_back(std::move(back));
        }
    });
}

bool StreamLines::fill(StreamText& text)
{
    // A stretch holds a line at least: the LF of a CR LF that the last one ended with is no line.
    const auto full = [&] { return m_open >= m_stretchBytes && !text.m_starts.empty(); };
    bool ended = false;
    while (!ended && !full()) {
        text.reserve(ReadRoom);
        const platform::Result<std::size_t> got
            = m_read(text.m_bytes.get() + text.m_size, text.m_capacity - text.m_size);
        if (!got) {
            m_error = got.error();
        }
        if (!got || *got == 0) {
            break;
        }
        text.m_size += *got;
        ended = cut(text);
        if (ended) {
            drain();
        }
    }
    if (!ended && full()) {
        return true;
    }
    m_ended = true;
    // The last line, which no break ends; an empty one is none.
    if (m_open < text.m_size) {
        text.m_starts.push_back(m_open);
    }
    return false;
}

bool StreamLines::cut(StreamText& text)
{
    const std::string_view piece(text.m_bytes.get() + m_cutTo, text.m_size - m_cutTo);
    const LinesCut lines = cutLines(piece, m_afterCr, [&](std::size_t begin, std::size_t /*end*/) {
        // The line that was open before this piece goes on in it.
        text.m_starts.push_back(begin == 0 ? m_open : m_cutTo + begin);
    });
    if (lines.rest > 0) {
        m_open = m_cutTo + lines.rest;
    }
    m_afterCr = lines.afterCr;
    if (lines.ended) {
        // Nothing after the NUL was ever in the text.
        text.m_size = m_cutTo + lines.end;
    }
    m_cutTo = text.m_size;
    return lines.ended;
}

void StreamLines::drain()
{
    std::vector<char> rest(ReadRoom);
    for (;;) {
        const platform::Result<std::size_t> got = m_read(rest.data(), rest.size());
        if (!got) {
            m_error = got.error();
        }
        if (!got || *got == 0) {
            return;
        }
    }
}

} // namespace talvento
