#pragma once

#include "harvest/ProxyRecognizer.h"
#include "harvest/ReadEnd.h"
#include "harvest/SourceFiles.h"
#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace talvento {

// The scan of a big file in chunks that can be scanned in any order and on any thread, and joined
// in order into what one scan of the whole file gives.
//
// Chunk k holds the colons in [start, end) of the file (the last chunk's end is open). It is
// scanned speculatively, as if no match ended after start - LookBehind, for no match of a colon at
// or after start can begin before that. The sequential scan differs only in where the previous
// chunk's last match really ended, E. The scan's state between matches is the end of the last
// match alone (the next colon that can match lies past it), so:
// - if the first speculative match begins at or after E, no position in [E, it) begins a match
//   either, and everything agrees from there on;
// - otherwise the chunk's head is scanned again from E, until a match of the rescan has the same
//   bounds as a speculative one: from there both go on from the same state and the speculative
//   rest is taken. The head holds the chunk's first HeadKeep bytes, so no read is needed; only
//   when the two never meet inside it (a long chain of digits, dots and colons) is the chunk read
//   and scanned again from E.
struct ChunkScan
{
    struct Edge
    {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        // Valid entries before this match.
        std::size_t before = 0;
    };
    static constexpr std::size_t HeadKeep = 4096;
    // The size of the buffer that a scan reads into.
    static constexpr std::size_t BufferSize = SourceReader::PieceSize + ProxyScanner::Carry;

    std::vector<std::uint64_t> entries;
    // The speculative matches that begin inside the head.
    std::vector<Edge> edges;
    // The chunk's text from base, at most HeadKeep bytes.
    std::string head;
    std::uint64_t base = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Where the chunk's scanned text stops: at its limit (end + LookAhead) or where the file's
    // text ended.
    std::uint64_t textEnd = 0;
    std::uint64_t lastEnd = 0;
    bool any = false;
    // The file's text ends in this chunk: later chunks are not joined.
    bool endsFile = false;
    // Whether the chunk's text was read, and why not; a chunk cut short ends its file.
    ReadEnd ended;

    std::size_t bytes() const
    {
        return entries.capacity() * sizeof(std::uint64_t) + edges.capacity() * sizeof(Edge) + head.capacity();
    }
};

// Reads into a buffer, up to a size, at an offset of a file's text: the bytes read, 0 at its end.
using ReadTextAt = std::function<platform::Result<std::size_t>(char*, std::size_t, std::uint64_t)>;

// Reads [start - LookBehind, end + LookAhead) of file at its offsets (to the file's end when end is
// UINT64_MAX), scanning the colons in [start, end) from searchFrom on, as MatchStream does a whole
// file; buffer is scratch space of BufferSize bytes that a caller keeps.
void scanChunkRange(const platform::File& file, std::uint64_t start, std::uint64_t end, std::uint64_t searchFrom,
                    std::vector<char>& buffer, ChunkScan& out);
// The same over a text that readAt reads (a decoded file's), at its offsets.
void scanChunkRange(const ReadTextAt& readAt, std::uint64_t start, std::uint64_t end, std::uint64_t searchFrom,
                    std::vector<char>& buffer, ChunkScan& out);

// Joins a chunk scanned speculatively onto what went before, whose last match ended at lastEnd:
// leaves the chunk's entries as the sequential scan gives them; false when the head could not
// settle it and the chunk must be scanned again from lastEnd.
bool joinChunk(ChunkScan& chunk, std::uint64_t lastEnd);

} // namespace talvento
