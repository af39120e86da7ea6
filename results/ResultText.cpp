/*
 * Turns places into character offsets and back, and cuts out stretches of text, by measuring
 * packed entries one at a time. offsetOf and textBetween pass the places they get through clamped,
 * which relies on lineLength; offsets rest on the starts kept by lineStarts, which grow as the
 * store does. A rewrite that leaves the store no shorter goes unnoticed there, so reset has to
 * come before the next offset is asked for.
 */
#include "results/ResultText.h"

#include <algorithm>

namespace talvento {

std::size_t ResultText::lineLength(std::size_t line) const
{
    if (line >= m_store.size()) {
        return 0;
    }
    char buffer[ProxyEntry::MaxLength];
    return m_store[line].write(buffer);
}

ResultText::Position ResultText::clamped(Position position) const
{
    if (m_store.empty()) {
        return {};
    }
    // The line is settled first, as the limit for the column is the length of the line finally
    // chosen.
    position.line = std::min(position.line, m_store.size() - 1);
    position.column = std::min(position.column, lineLength(position.line));
    return position;
}

ResultText::Position ResultText::endPosition() const
{
    if (m_store.empty()) {
        return {};
    }
    return {m_store.size() - 1, lineLength(m_store.size() - 1)};
}

const std::vector<std::size_t>& ResultText::lineStarts() const
{
    // A store shorter than the starts known was rewritten without a word to us.
    if (m_lineStarts.size() > m_store.size()) {
        m_lineStarts.clear();
    }
    if (m_lineStarts.size() < m_store.size()) {
        m_lineStarts.reserve(m_store.size());
        std::size_t start = 0;
        if (!m_lineStarts.empty()) {
            // The one added is for the line feed: a first line of 10 characters puts the second at
            // offset 11.
            start = m_lineStarts.back() + lineLength(m_lineStarts.size() - 1) + 1;
        }
        for (std::size_t line = m_lineStarts.size(); line < m_store.size(); ++line) {
            m_lineStarts.push_back(start);
            start += lineLength(line) + 1;
        }
    }
    return m_lineStarts;
}

std::size_t ResultText::characterCount() const
{
    if (m_store.empty()) {
        return 0;
    }
    return lineStarts().back() + lineLength(m_store.size() - 1);
}

std::size_t ResultText::offsetOf(Position position) const
{
    position = clamped(position);
    if (m_store.empty()) {
        return 0;
    }
    return lineStarts()[position.line] + position.column;
}

ResultText::Position ResultText::positionAt(std::size_t offset) const
{
    if (m_store.empty()) {
        return {};
    }
    const std::vector<std::size_t>& starts = lineStarts();
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    const auto line = static_cast<std::size_t>(after - starts.begin()) - 1;
    return clamped({line, offset - starts[line]});
}

std::string ResultText::textBetween(Position from, Position to) const
{
    from = clamped(from);
    to = clamped(to);
    if (!(from < to)) {
        return {};
    }
    std::string text = m_store.joined(from.line, to.line + 1, "\n");
    // The joined text runs from the start of the first line to the end of the last one.
    const std::size_t cutEnd = lineLength(to.line) - to.column;
    text.resize(text.size() - cutEnd);
    text.erase(0, from.column);
    return text;
}

} // namespace talvento
