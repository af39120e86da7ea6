// Differential fuzzing of the line splitter: splitLines and LineSplitter fed in pieces, cut anywhere,
// and a stream read in those pieces, stretch by stretch, must give the lines of a literal
// byte-by-byte reading of the rules.
#include "harvest/LineBreaks.h"
#include "harvest/SourceFiles.h"
#include "harvest/StreamText.h"
#include "tests/common/TextForms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using talvento::test::LineSplitter;
using Lines = std::vector<std::string>;

// A line runs to the next CR or LF; after it one CR is skipped if present, then one LF if present.
// The text ends at its first NUL, and a break at the very end starts no further line.
Lines literalLines(std::string_view input)
{
    Lines lines;
    std::size_t end = 0;
    while (end < input.size() && input[end] != '\0') {
        ++end;
    }
    std::size_t i = 0;
    while (i < end) {
        std::string line;
        while (i < end && input[i] != '\r' && input[i] != '\n') {
            line += input[i];
            ++i;
        }
        lines.push_back(line);
        if (i < end && input[i] == '\r') {
            ++i;
        }
        if (i < end && input[i] == '\n') {
            ++i;
        }
    }
    return lines;
}

[[noreturn]] void fail(const char* what, std::size_t detail)
{
    std::fprintf(stderr, "difference: %s (%zu)\n", what, detail);
    __builtin_trap();
}

void expectSame(const Lines& expected, const Lines& actual, const char* what, std::size_t detail)
{
    if (expected != actual) {
        std::fprintf(stderr, "%zu lines, the reference %zu\n", actual.size(), expected.size());
        fail(what, detail);
    }
}

// One splitter serves every run of an input: finish() must leave it as good as new.
Lines fedInPieces(LineSplitter& splitter, std::string_view text, const std::vector<std::size_t>& cuts)
{
    Lines lines;
    const auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        splitter.feed(text.substr(from, cut - from), onLine);
        from = cut;
    }
    splitter.feed(text.substr(from), onLine);
    splitter.finish(onLine);
    return lines;
}

// A stream whose reads give the pieces between the cuts, its lines taken stretch by stretch as a
// run takes them, each line without its break.
Lines streamed(std::string_view text, const std::vector<std::size_t>& cuts, std::size_t stretch)
{
    std::size_t piece = 0;
    std::size_t at = 0;
    talvento::StreamLines stream(
        [&](char* into, std::size_t size) -> talvento::platform::Result<std::size_t> {
            while (piece < cuts.size() && cuts[piece] <= at) {
                ++piece;
            }
            const std::size_t count = std::min(size, (piece < cuts.size() ? cuts[piece] : text.size()) - at);
            std::memcpy(into, text.data() + at, count);
            at += count;
            return count;
        },
        stretch);
    Lines lines;
    for (std::shared_ptr<const talvento::StreamText> part = stream.next(); part != nullptr; part = stream.next()) {
        if (part->firstLine() != lines.size()) {
            fail("a stretch's first line", part->firstLine());
        }
        // A run ends at a stretch that brings no line.
        if (part->lineCount() == part->firstLine() && part->firstLine() > 0) {
            fail("a stretch without a line", part->firstLine());
        }
        std::string buffer;
        std::vector<std::size_t> ends;
        const std::string_view bytes = part->read(part->lineStart(part->firstLine()), part->size(), buffer, ends);
        talvento::forEachLineRead(bytes, ends, [&](std::string_view line) { lines.emplace_back(line); });
    }
    if (at != text.size()) {
        fail("the stream read to its end", at);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Lines expected = literalLines(text);
    expectSame(expected, talvento::test::splitLines(text), "splitLines", 0);

    LineSplitter splitter;
    if (size <= 64) {
        // Every single cut, empty pieces at either end included.
        for (std::size_t cut = 0; cut <= size; ++cut) {
            expectSame(expected, fedInPieces(splitter, text, {cut}), "one cut at", cut);
            expectSame(expected, streamed(text, {cut}, 1), "a stream of a line a stretch, one cut at", cut);
        }
    } else {
        // Cuts at positions the first bytes choose, and right after every CR, where CR LF may be torn.
        std::vector<std::size_t> cuts;
        for (std::size_t i = 0; i + 1 < 8 && i + 1 < size; i += 2) {
            cuts.push_back((std::size_t {data[i]} << 8 | data[i + 1]) % (size + 1));
        }
        std::sort(cuts.begin(), cuts.end());
        expectSame(expected, fedInPieces(splitter, text, cuts), "cuts from the first bytes", cuts.size());
        std::vector<std::size_t> afterCr;
        for (std::size_t i = 0; i < size; ++i) {
            if (text[i] == '\r') {
                afterCr.push_back(i + 1);
            }
        }
        expectSame(expected, fedInPieces(splitter, text, afterCr), "cuts after every CR", afterCr.size());
        for (const std::size_t stretch : {std::size_t {1}, std::size_t {7}, std::size_t {64}}) {
            expectSame(expected, streamed(text, cuts, stretch), "a stream in stretches of", stretch);
            expectSame(expected, streamed(text, afterCr, stretch), "a stream cut after every CR, stretches of",
                       stretch);
        }
    }
    std::vector<std::size_t> everyByte(size);
    for (std::size_t i = 0; i < size; ++i) {
        everyByte[i] = i + 1;
    }
    expectSame(expected, fedInPieces(splitter, text, everyByte), "every byte a piece", size);
    expectSame(expected, streamed(text, everyByte, 1), "a stream of a byte a read", size);
    expectSame(expected, streamed(text, {}, 1 << 18), "a stream in one read", size);
    return 0;
}
