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

TextPosition ClipboardText::lineStart(std::size_t line) const
{
    return {line, line < m_lines.size() ? m_lines[line].start : m_bytes.size()};
}

std::string_view ClipboardText::read(TextPosition from, std::size_t count, std::string& /*buffer*/,
                                     std::vector<std::size_t>& lineEnds) const
{
    const std::size_t first = std::min(from.line, m_lines.size());
    const std::size_t last = first + std::min(count, m_lines.size() - first);
    if (first == last) {
        return {};
    }
    // Between two lines stand only the break of the first.
    const std::size_t base = m_lines[first].start;
    for (std::size_t line = first + 1; line < last; ++line) {
        lineEnds.push_back(m_lines[line].start - base);
    }
    const std::size_t end
        = last < m_lines.size() ? m_lines[last].start : m_lines[last - 1].start + m_lines[last - 1].length;
    lineEnds.push_back(end - base);
    return std::string_view(m_bytes).substr(base, end - base);
}

} // namespace talvento
