/*
 * Finds the matches around the colons of one stretch of a file, then corrects a stretch that was
 * scanned without knowing where the match before it ended. scanChunkRange reads piece by piece,
 * carries each piece's tail over to the next, and records entries, the early matches' bounds and
 * the text's head. From these joinChunk redoes just the beginning. Chunks are joined in file
 * order, since each join needs the end of the last match before its chunk.
 */
#include "harvest/ChunkScan.h"

#include "harvest/MatchStream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace talvento {

void scanChunkRange(const platform::File& file, std::uint64_t start, std::uint64_t end, std::uint64_t searchFrom,
                    std::vector<char>& buffer, ChunkScan& out)
{
    scanChunkRange([&](char* into, std::size_t size, std::uint64_t offset) { return file.readAt(into, size, offset); },
                   start, end, searchFrom, buffer, out);
}

// Adds to out's entries, edges and head without emptying them, so out must come in fresh.
void scanChunkRange(const ReadTextAt& readAt, std::uint64_t start, std::uint64_t end, std::uint64_t searchFrom,
                    std::vector<char>& buffer, ChunkScan& out)
{
    constexpr std::size_t LookBehind = ProxyScanner::LookBehind;
    constexpr std::size_t LookAhead = ProxyScanner::LookAhead;
    out.start = start;
    out.end = end;
    // Clamped, as the unsigned difference would wrap for a chunk near the file's start.
    out.base = start > LookBehind ? start - LookBehind : 0;
    const std::uint64_t readTo = end == UINT64_MAX ? UINT64_MAX : end + LookAhead;
    const std::uint64_t headLimit = out.base + ChunkScan::HeadKeep;
    buffer.resize(ChunkScan::BufferSize);
    char* const piece = buffer.data() + ProxyScanner::Carry;
    std::uint64_t colonFrom = start;
    std::uint64_t from = std::max(searchFrom, out.base);
    std::uint64_t pos = out.base;
    std::size_t keep = 0;
    // The text scanned is the carried bytes, which stand right before piece, and the piece itself.
    // Offsets in it are absolute ones less textAbs; from is raised to textAbs first, as it may lie
    // before text already dropped.
    const auto scanText = [&](std::uint64_t textAbs, std::size_t size, std::uint64_t colonTo) {
        if (colonTo <= colonFrom) {
            return;
        }
        const std::string_view text(piece - keep, size);
        from = textAbs
            + ProxyScanner::scan(text, static_cast<std::size_t>(colonFrom - textAbs),
                                 static_cast<std::size_t>(colonTo - textAbs),
                                 static_cast<std::size_t>(std::max(from, textAbs) - textAbs), [&](const Candidate& c) {
                                     const std::uint64_t begin = textAbs + c.begin;
                                     if (begin < headLimit) {
                                         // Stored before the entry is added, so the count leaves
                                         // out this match's own. Matches that aren't valid are
                                         // stored too, as they also set lastEnd.
                                         out.edges.push_back({begin, textAbs + c.end, out.entries.size()});
                                     }
                                     if (c.valid) {
                                         out.entries.push_back(c.entry);
                                     }
                                     out.lastEnd = textAbs + c.end;
                                     out.any = true;
                                 });
        colonFrom = colonTo;
    };
    const PiecesEnd ended = readPieces(
        piece, SourceReader::PieceSize, readTo - pos,
        [&](char* into, std::size_t size) { return readAt(into, size, pos); },
        [&](std::size_t length) {
            if (pos - out.base < ChunkScan::HeadKeep) {
                out.head.append(
                    piece,
                    std::min<std::size_t>(length, ChunkScan::HeadKeep - static_cast<std::size_t>(pos - out.base)));
            }
            const std::uint64_t textAbs = pos - keep;
            const std::size_t size = keep + length;
            pos += length;
            // Colons up to the chunk's end, and none so close to the text's end that their port may
            // go on in the next piece; the next piece's search looks back on what is carried over.
            const std::size_t colonTo = static_cast<std::size_t>(
                std::min<std::uint64_t>(end > textAbs ? end - textAbs : 0, colonsBeforeNextPiece(size)));
            scanText(textAbs, size, textAbs + colonTo);
            keep = carryOver(piece, keep, length, colonTo);
        });
    out.ended = ReadEnd(ended.error);
    // What is left is scanned to the end of the text, which ends here at a NUL byte, a failed read,
    // the file's end or the chunk's limit.
    const std::uint64_t textAbs = pos - keep;
    scanText(textAbs, keep, std::min(end, pos));
    out.textEnd = pos;
    const bool textEnded = ended.atNul || ended.error || pos < readTo;
    // Without a read error, text that stops inside the look-ahead doesn't end the file here: with
    // end 1000 and pos 1005, the last five bytes are the next chunk's to search. With pos 1000
    // nothing is left for it.
    out.endsFile = textEnded && (pos <= end || end == UINT64_MAX || !out.ended.whole());
}

bool joinChunk(ChunkScan& chunk, std::uint64_t lastEnd)
{
    if (chunk.edges.empty() || chunk.edges.front().begin >= lastEnd) {
        return true;
    }
    constexpr std::size_t LookAhead = ProxyScanner::LookAhead;
    const std::uint64_t base = chunk.base;
    const std::uint64_t headEnd = base + chunk.head.size();
    const bool whole = headEnd >= chunk.textEnd;
    // Unless the head holds all the scanned text, colons in its last LookAhead bytes are left out,
    // as their matches might go on past it.
    const std::uint64_t colonTo = whole ? std::min(chunk.end, headEnd) : std::min(chunk.end, headEnd - LookAhead);
    std::vector<Candidate> again;
    const std::string_view text(chunk.head);
    // Some match that starts at base or later begins before lastEnd, or the function would have
    // returned above, so lastEnd - base can't wrap.
    ProxyScanner::scan(text, static_cast<std::size_t>(chunk.start - base), static_cast<std::size_t>(colonTo - base),
                       static_cast<std::size_t>(lastEnd - base), [&](const Candidate& c) { again.push_back(c); });
    std::vector<std::uint64_t> entries;
    std::size_t edge = 0;
    for (const Candidate& c : again) {
        const std::uint64_t begin = base + c.begin;
        const std::uint64_t end = base + c.end;
        while (edge < chunk.edges.size() && chunk.edges[edge].end < end) {
            ++edge;
        }
        if (edge < chunk.edges.size() && chunk.edges[edge].end == end && chunk.edges[edge].begin == begin) {
            // The scans meet: the speculative rest, and its last end, stand.
            const auto from = static_cast<std::ptrdiff_t>(chunk.edges[edge].before);
            // With 10 entries, 3 of them before the meeting match, entries 3 to 9 follow the
            // rescan's. The match itself is among them if valid, so it isn't added separately.
            entries.insert(entries.end(), chunk.entries.begin() + from, chunk.entries.end());
            chunk.entries.swap(entries);
            return true;
        }
        if (c.valid) {
            entries.push_back(c.entry);
        }
    }
    if (!whole) {
        return false;
    }
    // The rescan covered the whole chunk without meeting a speculative match, so any and lastEnd
    // must come from it too.
    chunk.entries.swap(entries);
    chunk.any = !again.empty();
    chunk.lastEnd = chunk.any ? base + again.back().end : 0;
    return true;
}

} // namespace talvento
