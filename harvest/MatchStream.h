#pragma once

#include "harvest/ProxyScanner.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace talvento {

// A text read piece by piece into one buffer, each piece in the same place with
// ProxyScanner::Carry bytes free before it, is searched as a whole: each piece together with what
// the text before it left over, which stands right before it. These two helpers are that step at
// a piece's edge, for MatchStream and for anything else that reads a text so (a big file's chunks).

// How many bytes of a text so far of size bytes can have their colons searched before the next
// piece is read: a colon close to the end may have port digits in the next piece.
constexpr std::size_t colonsBeforeNextPiece(std::size_t size)
{
    return size > ProxyScanner::LookAhead ? size - ProxyScanner::LookAhead : 0;
}

// Once the colons of the text so far, piece[-keep, length), have been searched below colonTo
// (counted from piece - keep), moves the bytes that the search of the next piece needs to stand
// right before piece, and returns how many they are, at most ProxyScanner::Carry: the text's last
// bytes, from colonTo - (Carry - LookAhead - 1) on. Positions in the text then move back by
// keep + length minus that.
std::size_t carryOver(char* piece, std::size_t keep, std::size_t length, std::size_t colonTo);

// The search of a text that arrives in pieces (a file, read in bounded memory): calls
// onMatch(std::string_view text, const Candidate& c) for every match that a search of the whole
// text finds, in order, c's positions counted in text. A piece may end anywhere, even inside a
// match.
template <class OnMatch>
class MatchStream
{
public:
    explicit MatchStream(OnMatch& onMatch)
        : m_onMatch(onMatch)
    {
    }

    // Searches the next piece, piece[0, length), with ProxyScanner::Carry bytes free before it. The
    // keep() bytes right before piece are what the last call left over; afterwards the bytes to keep
    // stand right before piece again, so the next piece may be read into the same place.
    void feed(char* piece, std::size_t length)
    {
        const std::size_t size = m_keep + length;
        const std::size_t colonTo = colonsBeforeNextPiece(size);
        m_searchFrom = scanPiece(std::string_view(piece - m_keep, size), colonTo);
        m_colonFrom = std::max(m_colonFrom, colonTo);
        const std::size_t kept = carryOver(piece, m_keep, length, colonTo);
        const std::size_t start = size - kept;
        m_keep = kept;
        m_colonFrom -= start;
        m_searchFrom = m_searchFrom > start ? m_searchFrom - start : 0;
    }

    // Ends the text: scans what the last piece left over, right before piece.
    void finish(const char* piece)
    {
        const char* const text = piece - m_keep;
        scanPiece(std::string_view(text, m_keep), m_keep);
        m_keep = 0;
        m_colonFrom = 0;
        m_searchFrom = 0;
    }

    // Bytes kept right before the next piece.
    std::size_t keep() const { return m_keep; }

private:
    std::size_t scanPiece(std::string_view text, std::size_t colonTo)
    {
        return ProxyScanner::scan(text, m_colonFrom, colonTo, m_searchFrom,
                                  [&](const Candidate& c) { m_onMatch(text, c); });
    }

    OnMatch& m_onMatch;
    std::size_t m_keep = 0;
    std::size_t m_colonFrom = 0;
    std::size_t m_searchFrom = 0;
};

} // namespace talvento
