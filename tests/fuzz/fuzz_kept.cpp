// Differential fuzzing of --keep's recognizer: the scheme and login that KeepScanner reads around
// each entry, fed in pieces of any size, must be those of the plain reference's line-by-line
// reading (tests/common/KeptReference.h), entry for entry.
#include "harvest/KeptForm.h"
#include "harvest/PairFinder.h"
#include "tests/common/KeptReference.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using talvento::KeepScanner;
using talvento::reference::KeptEntries;

KeptEntries fedInPieces(std::string_view text, std::size_t piece, bool pairs = false)
{
    KeptEntries out;
    KeepScanner scanner(
        [&](talvento::ProxyEntry entry, const talvento::KeptForm& form) {
            out.push_back(
                talvento::reference::keptLine(entry.text(), talvento::schemeName(form.scheme), form.user, form.pass));
        },
        pairs);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        scanner.feed(text.substr(at, piece));
    }
    scanner.finish();
    return out;
}

// The text scanned in place as it grows by pieces, its entries packed in a piece that numbers its
// forms, as the helpers of a run scan a file's pieces.
KeptEntries grownInPlace(std::string_view text, std::size_t piece)
{
    talvento::KeptPiece packed;
    KeepScanner scanner([&](talvento::ProxyEntry entry, const talvento::KeptForm& form) { packed.add(entry, form); });
    for (std::size_t at = piece; at < text.size(); at += piece) {
        scanner.scanGrowing(text.substr(0, at));
    }
    scanner.finishGrowing(text);
    KeptEntries out;
    for (const talvento::KeptPiece::Record& record : packed.records()) {
        const talvento::KeptForm form = record.form == 0 ? talvento::KeptForm {} : packed.form(record.form);
        out.push_back(talvento::reference::keptLine(talvento::ProxyEntry::fromBits(record.entry).text(),
                                                    talvento::schemeName(form.scheme), form.user, form.pass));
    }
    return out;
}

// What --pairs finds without --keep, in order, and the entries of a kept list without their forms.
std::vector<std::string> pairedEntries(std::string_view text)
{
    talvento::PairMerge merge;
    merge.feed(text);
    talvento::ProxyScanner::scanAll(text, [&](const talvento::Candidate& c) {
        if (c.valid) {
            merge.plain(c.begin, c.entry);
        }
    });
    std::vector<std::uint64_t> found;
    merge.finish(found);
    std::vector<std::string> out;
    for (const std::uint64_t entry : found) {
        out.push_back(talvento::ProxyEntry::fromBits(entry).text());
    }
    return out;
}

std::vector<std::string> entriesOf(const KeptEntries& kept)
{
    std::vector<std::string> out;
    for (const std::string& line : kept) {
        out.push_back(line.substr(0, line.find(' ')));
    }
    return out;
}

void expectSame(const KeptEntries& expected, const KeptEntries& actual, const char* what, std::size_t detail)
{
    if (expected == actual) {
        return;
    }
    std::fprintf(stderr, "difference: %s (%zu): %zu entries, the reference %zu\n", what, detail, actual.size(),
                 expected.size());
    for (std::size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        const char* const e = i < expected.size() ? expected[i].c_str() : "-";
        const char* const a = i < actual.size() ? actual[i].c_str() : "-";
        if (expected.size() <= i || actual.size() <= i || expected[i] != actual[i]) {
            std::fprintf(stderr, "  #%zu: reference '%s', scanner '%s'\n", i, e, a);
            break;
        }
    }
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The sources end a text at its first NUL before anything scans it.
    input = input.substr(0, input.find('\0'));
    std::string text(input);
    // Now and then the text is repeated past what the scanner keeps between pieces, so that what it
    // drops is tested too.
    if (size > 0 && (data[0] & 7) == 0 && !text.empty()) {
        while (text.size() < (std::size_t {80} << 10)) {
            text += input;
            text += '\n';
        }
    }
    const KeptEntries expected = talvento::reference::keptInText(text);
    const std::size_t piece = size > 1 ? 1 + data[1] % 97 : 1;
    expectSame(expected, fedInPieces(text, text.size() + 1), "whole", 0);
    expectSame(expected, fedInPieces(text, piece), "pieces of", piece);
    if (text.size() == input.size()) {
        expectSame(expected, fedInPieces(text, 1), "every byte a piece", 1);
    }
    expectSame(expected, grownInPlace(text, piece), "grown in place by", piece);
    // With --pairs: the same entries as --pairs alone, and the same forms whatever the pieces.
    const KeptEntries paired = fedInPieces(text, text.size() + 1, true);
    if (entriesOf(paired) != pairedEntries(text)) {
        std::fprintf(stderr, "difference: --pairs --keep found other entries than --pairs\n");
        __builtin_trap();
    }
    expectSame(paired, fedInPieces(text, piece, true), "pairs, pieces of", piece);
    return 0;
}
