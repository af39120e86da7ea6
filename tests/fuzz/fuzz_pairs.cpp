// Differential fuzzing of the pair finder: fed in pieces, cut anywhere, it must find the pairs of a
// plain reading of the rules over the whole text, and the merge must give them in order of
// discovery among the entries written whole, whether the finder reads the text in order or in
// chunks on helpers, each from its start, joined after, also chunks that the helpers read from a
// file. Deep nesting, unclosed tags and quotes, long lines are just text: no crash, no hang.
#include "harvest/MatchStream.h"
#include "harvest/PairFinder.h"
#include "harvest/ProxyEntry.h"
#include "tests/common/PairReference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using talvento::reference::Pair;

std::string textOf(std::uint64_t bits)
{
    char text[talvento::ProxyEntry::MaxLength];
    return {text, talvento::ProxyEntry::fromBits(bits).write(text)};
}

[[noreturn]] void differ(const char* what, std::size_t detail, std::size_t got, std::size_t expected)
{
    std::fprintf(stderr, "difference: %s (%zu): %zu, the reference %zu\n", what, detail, got, expected);
    __builtin_trap();
}

std::vector<Pair> fedInPieces(std::string_view text, const std::vector<std::size_t>& cuts)
{
    talvento::PairFinder finder;
    std::vector<talvento::FoundPair> found;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        finder.feed(text.substr(from, cut - from), found);
        from = cut;
        if (finder.settled() > from) {
            differ("settled beyond what was fed", from, finder.settled(), from);
        }
    }
    finder.feed(text.substr(from), found);
    finder.finish(found);
    std::vector<Pair> pairs;
    for (const talvento::FoundPair& pair : found) {
        pairs.emplace_back(pair.at, textOf(pair.entry));
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// As a file is read: each piece in one buffer after the scanner's carry, the finder first; with an
// aside, the text is searched in chunks on helpers, its entries written whole too, and joined.
std::vector<std::string> merged(std::string_view text, const std::vector<std::size_t>& cuts,
                                std::shared_ptr<talvento::PairHelpers> helpers = nullptr,
                                const talvento::PairMerge::Aside& aside = {})
{
    talvento::PairMerge merge(std::move(helpers), aside);
    std::vector<std::uint64_t> out;
    std::uint64_t textAt = 0;
    const auto onMatch = [&](std::string_view, const talvento::Candidate& c) {
        if (c.valid) {
            merge.plain(textAt + c.begin, c.entry);
        }
    };
    talvento::MatchStream<decltype(onMatch)> stream(onMatch);
    std::vector<char> buffer(talvento::ProxyScanner::Carry + text.size() + 1);
    char* const piece = buffer.data() + talvento::ProxyScanner::Carry;
    std::uint64_t fed = 0;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(text.size());
    for (const std::size_t cut : ends) {
        const std::size_t length = cut - from;
        std::memcpy(piece, text.data() + from, length);
        merge.feed(std::string_view(piece, length));
        if (merge.scans()) {
            merge.release(UINT64_MAX, out);
            from = cut;
            continue;
        }
        textAt = fed - stream.keep();
        stream.feed(piece, length);
        fed += length;
        merge.release(fed - stream.keep(), out);
        from = cut;
    }
    if (!merge.scans()) {
        textAt = fed - stream.keep();
        stream.finish(piece);
    }
    merge.finish(out);
    std::vector<std::string> texts;
    for (const std::uint64_t entry : out) {
        texts.push_back(textOf(entry));
    }
    return texts;
}

// As a long file is read: each chunk from the file by its helper, the text ending at its first NUL
// byte; nothing when the file is too short for chunks.
std::optional<std::vector<std::string>> readFromFile(std::string_view bytes,
                                                     std::shared_ptr<talvento::PairHelpers> helpers,
                                                     const talvento::PairMerge::Aside& aside)
{
    // One file per process, as several may fuzz at once.
    static const std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("talvento-fuzz-pairs-" + std::to_string(std::random_device {}()));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    talvento::PairMerge merge(std::move(helpers), aside);
    std::vector<std::string> texts;
    const std::optional<std::error_code> error = merge.read(path.string(), [&](std::vector<std::uint64_t>& entries) {
        for (const std::uint64_t entry : entries) {
            texts.push_back(textOf(entry));
        }
    });
    if (!error) {
        return std::nullopt;
    }
    if (*error) {
        differ("file not read", 0, 0, 0);
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<Pair> expected = talvento::reference::findPairs(text, talvento::PairFinder::LineKeep);

    std::vector<std::vector<std::size_t>> cutLists {{}};
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i + 1 < 16 && i + 1 < size; i += 2) {
        chosen.push_back((std::size_t {data[i]} << 8 | data[i + 1]) % (size + 1));
    }
    std::sort(chosen.begin(), chosen.end());
    cutLists.push_back(chosen);
    if (size <= 4096) {
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < size; ++i) {
            everyByte.push_back(i);
        }
        cutLists.push_back(everyByte);
    }
    for (std::size_t k = 0; k < cutLists.size(); ++k) {
        const std::vector<Pair> got = fedInPieces(text, cutLists[k]);
        if (got != expected) {
            for (const Pair& pair : got) {
                std::fprintf(stderr, "found %llu %s\n", static_cast<unsigned long long>(pair.first),
                             pair.second.c_str());
            }
            for (const Pair& pair : expected) {
                std::fprintf(stderr, "reference %llu %s\n", static_cast<unsigned long long>(pair.first),
                             pair.second.c_str());
            }
            differ("pairs, cut list", k, got.size(), expected.size());
        }
    }

    // The order of discovery: the entries written whole and the pairs by where they begin. Two pairs
    // at one place have no order between them; such inputs check the pairs alone.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::vector<std::pair<std::uint64_t, std::string>> all = expected;
    talvento::ProxyScanner::scanAll(text, [&](const talvento::Candidate& c) {
        if (c.valid) {
            all.emplace_back(c.begin, std::string(text.substr(c.begin, c.end - c.begin)));
        }
    });
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Chunks of a few bytes to a few hundred, cut at line ends from a few bytes on: most chunks
    // begin inside a table, a line or an object.
    talvento::PairMerge::Aside aside;
    aside.chunkSize = 1 + (size > 16 ? data[16] : size) % 256;
    aside.step = 1 + (size > 17 ? data[17] : 0) % 64;
    std::vector<std::size_t> chosenCuts;
    for (const std::size_t cut : chosen) {
        chosenCuts.push_back(std::min(cut, text.size()));
    }
    std::vector<std::string> inOrder = merged(text, chosenCuts);
    // Made once: threads for every input would be most of the time.
    static const auto helpers = std::make_shared<talvento::PairHelpers>(3);
    std::vector<std::string> inChunks = merged(text, chosenCuts, helpers, aside);
    talvento::PairMerge::Aside fromFile = aside;
    fromFile.chunkSize = std::max<std::size_t>(1, std::min(aside.chunkSize, size / 2));
    std::optional<std::vector<std::string>> read
        = readFromFile(std::string_view(reinterpret_cast<const char*>(data), size), helpers, fromFile);
    bool tie = false;
    for (std::size_t i = 1; i < all.size(); ++i) {
        tie = tie || all[i].first == all[i - 1].first;
    }
    if (tie) {
        std::sort(inOrder.begin(), inOrder.end());
        std::sort(inChunks.begin(), inChunks.end());
    }
    if (tie && read) {
        std::sort(read->begin(), read->end());
    }
    if (inChunks != inOrder) {
        differ("merged in chunks, chunk size", aside.chunkSize, inChunks.size(), inOrder.size());
    }
    if (read && *read != inOrder) {
        differ("read in chunks from the file, chunk size", fromFile.chunkSize, read->size(), inOrder.size());
    }
    if (tie) {
        return 0;
    }
    std::vector<std::string> order;
    for (const auto& [at, entry] : all) {
        order.push_back(entry);
    }
    for (std::size_t k = 0; k < cutLists.size(); ++k) {
        std::vector<std::size_t> cuts;
        for (const std::size_t cut : cutLists[k]) {
            cuts.push_back(std::min(cut, text.size()));
        }
        const std::vector<std::string> got = merged(text, cuts);
        if (got != order) {
            differ("merged order, cut list", k, got.size(), order.size());
        }
    }
    return 0;
}
