// Differential fuzzing of the line splitter: splitLines and LineSplitter fed in pieces, cut anywhere,
// must give the lines of a literal byte-by-byte reading of the rules.
#include "harvest/SourceFiles.h"
#include "tests/common/TextForms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using talvento::LineSplitter;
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

void expectSame(const Lines& expected, const Lines& actual, const char* what, std::size_t detail)
{
    if (expected == actual) {
        return;
    }
    std::fprintf(stderr, "difference: %s (%zu): %zu lines, the reference %zu\n", what, detail, actual.size(),
                 expected.size());
    __builtin_trap();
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
    }
    std::vector<std::size_t> everyByte(size);
    for (std::size_t i = 0; i < size; ++i) {
        everyByte[i] = i + 1;
    }
    expectSame(expected, fedInPieces(splitter, text, everyByte), "every byte a piece", size);
    return 0;
}
