#include "ui/ClipboardText.h"

#include "harvest/Simd.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace talvento {

void ClipboardText::paste(std::string_view text)
{
    paste(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

void ClipboardText::paste(QByteArray text)
{
    if (text.isEmpty()) {
        return;
    }
    if (m_bytes.isEmpty()) {
        m_bytes = std::move(text);
    } else {
        if (m_bytes.back() != '\n' && m_bytes.back() != '\r') {
            m_bytes.append('\n');
        }
        m_bytes.append(text);
    }
    cut();
}

void ClipboardText::cut()
{
    const char* const base = m_bytes.constData();
    // Until a NUL byte is met, which ends the paste: a text box holds none, so a paste into one
    // stops there.
    std::size_t end = static_cast<std::size_t>(m_bytes.size());
    // Drop a line cut at the old end without a break: it may go on in this paste.
    if (!m_lines.empty() && m_lines.back().start >= m_cut) {
        m_lines.pop_back();
    }
    // A CR that ended the old text and an LF that begins this paste are one break.
    if (m_cut > 0 && base[m_cut - 1] == '\r' && m_cut < end && base[m_cut] == '\n') {
        ++m_cut;
    }
    // Room for lines of 32 bytes on average, so that dense text seldom moves the list: room not
    // written to costs no memory.
    m_lines.reserve(m_lines.size() + (end - m_cut) / 32);
    // Every CR, LF and NUL in one pass, 16 bytes at a time: a clipboard of a million lines is cut
    // while the window waits.
    std::size_t lineStart = m_cut;
    // False at the NUL.
    const auto special = [&](std::size_t at) {
        if (base[at] == '\0') {
            end = at;
            return false;
        }
        if (at < lineStart) {
            return true; // the LF of a CR LF
        }
        m_lines.push_back({lineStart, at - lineStart});
        lineStart = at + 1;
        if (base[at] == '\r' && lineStart < end && base[lineStart] == '\n') {
            ++lineStart;
        }
        m_cut = lineStart;
        return true;
    };
    std::size_t at = m_cut;
    for (; at + 16 <= end; at += 16) {
        const simd::Bytes v = simd::Bytes::load(base + at);
        for (unsigned mask = ((v == '\n') | (v == '\r') | (v == '\0')).mask(); mask != 0; mask &= mask - 1) {
            if (!special(at + static_cast<std::size_t>(std::countr_zero(mask)))) {
                break;
            }
        }
    }
    for (; at < end; ++at) {
        const char c = base[at];
        if ((c == '\n' || c == '\r' || c == '\0') && !special(at)) {
            break;
        }
    }
    // The last line has no break yet; a later paste may go on with it.
    if (lineStart < end) {
        m_lines.push_back({lineStart, end - lineStart});
    }
    // What stood after a NUL was never in the box; the next paste goes on from here.
    m_bytes.truncate(static_cast<qsizetype>(end));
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
    // After the last line's break, where it has one.
    return m_lines.empty() ? 0 : std::max(m_cut, m_lines.back().start + m_lines.back().length);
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
