#pragma once

#include "harvest/FoundSet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace talvento {

// The highest port that is harvested. TCP ports end at 65535; an address with port 65536 is unusable,
// so it is not harvested even though the pattern matches it.
inline constexpr unsigned MaxPort = 65535;

// True when a candidate (text that the proxy pattern matched whole: four numbers of 1 to 3 digits
// with full stops between, a colon, 1 to 5 digits) has every address number at most 255 and a
// port of at most MaxPort. Leading zeros never mean octal.
bool IsValidProxy(std::string_view candidate);

// One match of the proxy pattern, valid or not; positions are offsets into the scanned text.
struct Candidate
{
    std::size_t begin = 0;
    std::size_t end = 0;
    bool valid = false;
    // The match packed (ProxyEntry::bits()) when it is valid, so that nothing reads its text again.
    std::uint64_t entry = 0;
};

// Finds the matches of \d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d{1,5} (ASCII digits only) exactly as a
// leftmost, greedy, non-overlapping search does, without a regular-expression engine.
//
// Matches consist of digits, full stops and one colon only, so no match spans a line break and a
// whole buffer gives the same matches as its lines one by one. The scan is driven by the colons:
// a match's address part holds no colon, so matches come in the order of their colons, and the
// only possible start for a colon is found by looking back at most 15 bytes.
class ProxyScanner
{
public:
    // The longest stretch before a colon that a match can use.
    static constexpr std::size_t LookBehind = 15;
    // How many bytes after a colon decide the port.
    static constexpr std::size_t LookAhead = 5;
    // Bytes that a text streamed in pieces carries from one piece to the next.
    static constexpr std::size_t Carry = 32;

    // Calls onMatch(Candidate) for every match whose colon lies in [colonFrom, colonTo), starting
    // no earlier than searchFrom (the end of the previous match). Reads up to LookAhead bytes past
    // colonTo and never before searchFrom. Returns the end of the last match, or searchFrom.
    template <class OnMatch>
    static std::size_t scan(std::string_view text, std::size_t colonFrom, std::size_t colonTo, std::size_t searchFrom,
                            OnMatch&& onMatch);

    // Every match of a whole text.
    template <class OnMatch>
    static void scanAll(std::string_view text, OnMatch&& onMatch)
    {
        scan(text, 0, text.size(), 0, onMatch);
    }

private:
    // Where a scan goes on: the next colon to look at and the end of the last match; and where the
    // scan began searching, before which it reads nothing.
    struct Cursor
    {
        std::size_t colon = 0;
        std::size_t searchFrom = 0;
        std::size_t readFrom = 0;
    };
    // Matches are found in batches, so that the search itself runs without a call per match.
    static constexpr std::size_t BatchSize = 16;

    // Stores the next matches with colons below colonTo in found, at most BatchSize, and moves cursor
    // past them; fewer than BatchSize means the range is done.
    static std::size_t findMatches(std::string_view text, std::size_t colonTo, Cursor& cursor, Candidate* found);

    // The match whose colon is at colon, if any, reading data[readFrom, limit) only.
    static bool matchAt(const char* data, std::size_t readFrom, std::size_t limit, std::size_t colon,
                        std::size_t searchFrom, Candidate& out);
};

// The recognizer of one run: its set of found entries, used for every line of every source.
class ProxyRecognizer
{
public:
    // Calls report(std::string_view entry, bool isNew) for every valid candidate of one line,
    // left to right; isNew is true exactly when the entry was not found before in this run.
    template <class Report>
    void ParseLine(std::string_view line, Report&& report)
    {
        ProxyScanner::scanAll(line, [&](const Candidate& c) { reportCandidate(line, c, report); });
    }

    // Streams a text that arrives in pieces (a file, read in bounded memory) through the same
    // search, calling report for every valid candidate as ParseLine would for the text's lines.
    // A piece may end anywhere, even inside a match.
    template <class Report>
    class Stream;

    FoundSet& found() { return m_found; }
    const FoundSet& found() const { return m_found; }

private:
    template <class Report>
    void reportCandidate(std::string_view text, const Candidate& c, Report& report)
    {
        if (!c.valid) {
            return;
        }
        const std::string_view entry = text.substr(c.begin, c.end - c.begin);
        const bool isNew = m_found.insert(c.entry);
        report(entry, isNew);
    }

    FoundSet m_found;
};

// ---------------------------------------------------------------------------------------------

inline bool isAsciiDigit(char c)
{
    return static_cast<unsigned char>(c) - unsigned {'0'} < 10U;
}

template <class OnMatch>
std::size_t ProxyScanner::scan(std::string_view text, std::size_t colonFrom, std::size_t colonTo,
                               std::size_t searchFrom, OnMatch&& onMatch)
{
    Cursor cursor {colonFrom, searchFrom, searchFrom};
    Candidate found[BatchSize];
    std::size_t count = 0;
    do {
        count = findMatches(text, colonTo, cursor, found);
        for (std::size_t i = 0; i < count; ++i) {
            onMatch(found[i]);
        }
    } while (count == BatchSize);
    return cursor.searchFrom;
}

// The streaming search under ProxyRecognizer::Stream: calls onMatch(std::string_view text,
// const Candidate& c) for every match, c's positions counted in text.
template <class OnMatch>
class MatchStream
{
public:
    explicit MatchStream(OnMatch& onMatch)
        : m_onMatch(onMatch)
    {
    }

    // ProxyScanner::Carry bytes must be free before each piece for what the last one leaves over.
    // Scans the next piece, piece[0, length). The keep() bytes right before piece are what the last
    // call left over; afterwards the bytes to keep stand right before piece again, so the next piece
    // may be read into the same place.
    void feed(char* piece, std::size_t length)
    {
        char* const text = piece - m_keep;
        const std::size_t size = m_keep + length;
        // A colon close to the end may have port digits in the next piece: leave it for later.
        const std::size_t colonTo = size > ProxyScanner::LookAhead ? size - ProxyScanner::LookAhead : 0;
        m_searchFrom = scanPiece(std::string_view(text, size), colonTo);
        m_colonFrom = std::max(m_colonFrom, colonTo);
        // Keep what a later colon may look back on, with the tail not yet searched for colons.
        constexpr std::size_t Back = ProxyScanner::Carry - ProxyScanner::LookAhead - 1;
        static_assert(Back >= ProxyScanner::LookBehind);
        const std::size_t start = colonTo > Back ? colonTo - Back : 0;
        m_keep = size - start;
        std::memmove(piece - m_keep, text + start, m_keep);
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

template <class Report>
class ProxyRecognizer::Stream
{
public:
    Stream(ProxyRecognizer& recognizer, Report& report)
        : m_onMatch {recognizer, report}
        , m_stream(m_onMatch)
    {
    }

    // As MatchStream::feed.
    void feed(char* piece, std::size_t length) { m_stream.feed(piece, length); }
    // Ends the text: scans what the last piece left over, right before piece.
    void finish(const char* piece) { m_stream.finish(piece); }
    // Bytes kept right before the next piece.
    std::size_t keep() const { return m_stream.keep(); }

private:
    struct OnMatch
    {
        ProxyRecognizer& recognizer;
        Report& report;
        void operator()(std::string_view text, const Candidate& c) { recognizer.reportCandidate(text, c, report); }
    };

    OnMatch m_onMatch;
    MatchStream<OnMatch> m_stream;
};

} // namespace talvento
