#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talvento {

// The highest port that is harvested. TCP ports end at 65535; an address with port 65536 is unusable,
// so it is not harvested even though the pattern matches it.
inline constexpr unsigned MaxPort = 65535;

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

} // namespace talvento
