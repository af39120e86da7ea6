#pragma once

#include "harvest/Simd.h"

#include <bit>
#include <cstddef>
#include <string_view>

namespace talvento {

// Where the cutting of one piece of a text into lines stopped.
struct LinesCut
{
    // Where the piece's last line begins, which has no break after it yet; the end when the piece
    // ends with a break.
    std::size_t rest = 0;
    // Where the text ends in the piece: at its first NUL byte, or at the piece's end.
    std::size_t end = 0;
    // A NUL ended the text: nothing after it is read.
    bool ended = false;
    // The piece ends right after a CR break: an LF that begins the next piece is part of it.
    bool afterCr = false;
};

// The line rule of every source: a line runs up to the next CR, LF or NUL byte; after it one CR,
// then one LF, is passed over, so CR LF is one break, and LF CR or CR CR two with an empty line
// between; the text ends at its first NUL.
//
// Cuts piece, the next piece of a text, calling onLine(std::size_t begin, std::size_t end) for
// every line that a break ends in it, offsets counted in piece; afterCr is the last piece's. The
// line that the piece leaves open begins at rest; the caller joins it to the next piece's first.
template <class OnLine>
LinesCut cutLines(std::string_view piece, bool afterCr, OnLine&& onLine)
{
    const char* const data = piece.data();
    const std::size_t size = piece.size();
    LinesCut cut {0, size, false, afterCr && size == 0};
    std::size_t lineStart = afterCr && size > 0 && data[0] == '\n' ? 1 : 0;
    // False at the NUL.
    const auto atBreak = [&](std::size_t at) {
        const char c = data[at];
        if (c == '\0') {
            cut.end = at;
            cut.ended = true;
            return false;
        }
        if (at < lineStart) {
            return true; // the LF of a CR LF
        }
        onLine(lineStart, at);
        lineStart = at + 1;
        if (c == '\r' && lineStart < size && data[lineStart] == '\n') {
            ++lineStart;
        }
        return true;
    };
    // Every CR, LF and NUL in one pass, 16 bytes at a time: a clipboard of a million lines is cut
    // while the window waits.
    std::size_t at = 0;
    for (; !cut.ended && at + 16 <= size; at += 16) {
        const simd::Bytes v = simd::Bytes::load(data + at);
        for (unsigned mask = ((v == '\n') | (v == '\r') | (v == '\0')).mask(); mask != 0; mask &= mask - 1) {
            if (!atBreak(at + static_cast<std::size_t>(std::countr_zero(mask)))) {
                break;
            }
        }
    }
    for (; !cut.ended && at < size; ++at) {
        const char c = data[at];
        if (c == '\n' || c == '\r' || c == '\0') {
            atBreak(at);
        }
    }
    cut.rest = lineStart;
    if (size > 0 && !cut.ended) {
        cut.afterCr = lineStart == size && data[size - 1] == '\r';
    }
    return cut;
}

// Calls onLine(std::string_view) for each line of bytes, read as a text box reads its lines (each
// ending at the next of ends, its break included), without its CR, LF or CR LF.
template <class Ends, class OnLine>
void forEachLineRead(std::string_view bytes, const Ends& ends, OnLine&& onLine)
{
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        onLine(line);
        start = end;
    }
}

} // namespace talvento
