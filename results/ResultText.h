#pragma once

#include "results/ResultStore.h"

#include <compare>
#include <cstddef>
#include <string>
#include <vector>

namespace talvento {

// The result list as one text: its lines joined by line feeds, addressed by a place in a line or
// by a character offset, without ever building the text. Line starts are worked out once and
// kept, as lines only ever come at the end between two rewrites of the store.
class ResultText
{
public:
    // A place between characters: a line and the characters before it in that line.
    struct Position
    {
        std::size_t line = 0;
        std::size_t column = 0;
        friend bool operator==(const Position&, const Position&) = default;
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    explicit ResultText(const ResultStore& store)
        : m_store(store)
    {
    }

    // The store was rewritten: the starts known so far no longer hold.
    void reset() { m_lineStarts.clear(); }

    std::size_t lineLength(std::size_t line) const;
    // The nearest place that exists; the start when there are no lines.
    Position clamped(Position position) const;
    Position endPosition() const;

    std::size_t characterCount() const;
    std::size_t offsetOf(Position position) const;
    Position positionAt(std::size_t offset) const;
    // The text between two places, lines joined by line feeds; empty unless from comes first.
    std::string textBetween(Position from, Position to) const;

private:
    // Starts of lines in character offsets, one for every line of the store.
    const std::vector<std::size_t>& lineStarts() const;

    const ResultStore& m_store;
    mutable std::vector<std::size_t> m_lineStarts;
};

} // namespace talvento
