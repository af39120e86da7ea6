#include "harvest/ClipboardText.h"

#include "harvest/LineBreaks.h"

#include <algorithm>

namespace talvento {

void ClipboardText::paste(std::string_view text)
{
    if (text.empty()) {
        return;
    }
    separate();
    m_bytes.append(text.data(), text.size());
    cut();
}

void ClipboardText::separate()
{
    if (!m_bytes.empty() && m_bytes.back() != '\n' && m_bytes.back() != '\r') {
        m_bytes.push_back('\n');
    }
}

ClipboardText::Paste::Paste(ClipboardText& text)
    : m_text(text)
    , m_bytes(text.m_bytes.size())
    , m_lineCount(text.m_lines.size())
    , m_lastLine(text.m_lines.empty() ? Line {0, 0} : text.m_lines.back())
    , m_cut(text.m_cut)
{
}

ClipboardText::Paste::~Paste()
{
    if (m_done) {
        return;
    }
    // A cut pops at most the last line, which may have gone on in the paste.
    m_text.m_bytes.truncate(m_bytes);
    m_text.m_lines.truncate(m_lineCount);
    if (m_lineCount > 0) {
        m_text.m_lines.back() = m_lastLine;
    }
    m_text.m_cut = m_cut;
}

void ClipboardText::Paste::expect(std::size_t bytes)
{
    // One more for a line break in between.
    m_text.m_bytes.reserve(m_bytes + bytes + 1);
    m_text.m_lines.reserve(m_lineCount + bytes / 32);
}

void ClipboardText::Paste::append(std::string_view piece)
{
    if (m_ended || piece.empty()) {
        return;
    }
    if (!m_started) {
        m_started = true;
        m_text.separate();
    }
    m_text.m_bytes.append(piece.data(), piece.size());
    m_ended = m_text.cut();
}

bool ClipboardText::cut()
{
    const char* const base = m_bytes.data();
    const std::size_t size = m_bytes.size();
    // Drop a line cut at the old end without a break: it may go on in this paste.
    if (!m_lines.empty() && m_lines.back().start >= m_cut) {
        m_lines.pop_back();
    }
    const std::size_t from = m_cut;
    // A CR that ended the old text and an LF that begins this paste are one break.
    const bool afterCr = from > 0 && base[from - 1] == '\r';
    const LinesCut cut
        = cutLines(std::string_view(base + from, size - from), afterCr, [&](std::size_t begin, std::size_t end) {
              m_lines.push_back({from + begin, end - begin});
          });
    m_cut = from + cut.rest;
    // The last line has no break yet; a later paste may go on with it.
    if (cut.rest < cut.end) {
        m_lines.push_back({m_cut, cut.end - cut.rest});
    }
    // A paste ends at its first NUL, as one into a text box does: what stood after it was never
    // in the box, and the next paste goes on from here.
    m_bytes.truncate(from + cut.end);
    return cut.ended;
}

std::vector<std::string> ClipboardText::lines(std::size_t first, std::size_t maxLines) const
{
    std::vector<std::string> out;
    const std::size_t last = first + std::min(maxLines, m_lines.size() - std::min(first, m_lines.size()));
    out.reserve(last - std::min(first, last));
    for (std::size_t line = first; line < last; ++line) {
        out.emplace_back(bytes().substr(m_lines[line].start, m_lines[line].length));
    }
    return out;
}

std::size_t ClipboardText::size() const
{
    // The box holds its text alone, the last line's break included.
    return m_bytes.size();
}

std::size_t ClipboardText::lineStart(std::size_t line) const
{
    return line < m_lines.size() ? m_lines[line].start : size();
}

std::size_t ClipboardText::nextLineStart(std::size_t offset) const
{
    const auto next = std::lower_bound(m_lines.begin(), m_lines.end(), offset,
                                       [](const Line& line, std::size_t at) { return line.start < at; });
    return next == m_lines.end() ? size() : next->start;
}

std::string_view ClipboardText::read(std::size_t from, std::size_t to, std::string& /*buffer*/,
                                     std::vector<std::size_t>& lineEnds) const
{
    const auto byStart = [](const Line& line, std::size_t at) { return line.start < at; };
    const auto first = std::lower_bound(m_lines.begin(), m_lines.end(), from, byStart);
    const auto last = std::lower_bound(first, m_lines.end(), to, byStart);
    // Between two lines stand only the break of the first.
    for (auto line = first; line != last; ++line) {
        lineEnds.push_back((line + 1 == last ? to : (line + 1)->start) - from);
    }
    return bytes().substr(from, to - from);
}

} // namespace talvento
