#include "ui/ClipboardText.h"

#include <algorithm>
#include <cstring>

namespace talvento {

void ClipboardText::paste(std::string_view text)
{
    if (text.empty()) {
        return;
    }
    if (!m_bytes.empty() && m_bytes.back() != '\n' && m_bytes.back() != '\r') {
        m_bytes.push_back('\n');
    }
    m_bytes.append(text);
    if (m_ended) {
        return;
    }
    const char* const base = m_bytes.data();
    std::size_t end = m_bytes.size();
    if (const void* nul = std::memchr(base + m_cut, '\0', end - m_cut)) {
        end = static_cast<std::size_t>(static_cast<const char*>(nul) - base);
        m_ended = true;
    }
    // Drop a line cut at the old end without a break: it may go on in this paste.
    if (!m_lines.empty() && m_lines.back().start >= m_cut) {
        m_lines.pop_back();
    }
    // A CR that ended the old text and an LF that begins this paste are one break.
    if (m_cut > 0 && base[m_cut - 1] == '\r' && m_cut < end && base[m_cut] == '\n') {
        ++m_cut;
    }
    std::size_t at = m_cut;
    while (at < end) {
        const char* from = base + at;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', end - at));
        const auto* cr = static_cast<const char*>(
            std::memchr(from, '\r', static_cast<std::size_t>((lf ? lf : base + end) - from)));
        const char* brk = cr ? cr : lf;
        if (brk == nullptr) {
            m_lines.push_back({at, end - at});
            at = end;
            break;
        }
        const auto stop = static_cast<std::size_t>(brk - base);
        m_lines.push_back({at, stop - at});
        at = stop + 1;
        if (*brk == '\r' && at < end && base[at] == '\n') {
            ++at;
        }
        m_cut = at;
    }
}

std::vector<std::string> ClipboardText::lines(std::size_t first, std::size_t maxLines) const
{
    std::vector<std::string> out;
    const std::size_t last = first + std::min(maxLines, m_lines.size() - std::min(first, m_lines.size()));
    out.reserve(last - std::min(first, last));
    for (std::size_t line = first; line < last; ++line) {
        out.emplace_back(m_bytes, m_lines[line].start, m_lines[line].length);
    }
    return out;
}

std::size_t ClipboardText::size() const
{
    return m_lines.empty() ? 0 : m_lines.back().start + m_lines.back().length;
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
    return std::string_view(m_bytes).substr(from, to - from);
}

} // namespace talvento
