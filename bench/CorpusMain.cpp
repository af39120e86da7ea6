// bench-corpus KIND SIZE_MB OUT_FILE: writes SIZE_MB MiB of generated text of one kind.

#include "bench/Corpus.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: bench-corpus KIND SIZE_MB OUT_FILE\nkinds:", stderr);
    for (talvento::CorpusKind kind : talvento::CorpusKinds) {
        std::fprintf(stderr, " %.*s", static_cast<int>(talvento::corpusKindName(kind).size()),
                     talvento::corpusKindName(kind).data());
    }
    std::fputs("\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return usage();
    }
    const std::optional<talvento::CorpusKind> kind = talvento::corpusKindNamed(argv[1]);
    const std::string_view sizeText = argv[2];
    std::size_t megabytes = 0;
    const auto [end, error] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), megabytes);
    if (!kind || error != std::errc() || end != sizeText.data() + sizeText.size()) {
        return usage();
    }

    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    // Generated in slices so that a large file needs little memory; the generator carries on
    // from one slice to the next, so the text is the same as one made whole.
    constexpr std::size_t Slice = std::size_t {8} << 20;
    const std::size_t total = megabytes << 20;
    talvento::CorpusGenerator generator(*kind);
    std::string text;
    std::size_t written = 0;
    while (written < total) {
        generator.fill(text, Slice);
        const std::size_t length = std::min(text.size(), total - written);
        if (std::fwrite(text.data(), 1, length, out) != length) {
            std::perror(argv[3]);
            std::fclose(out);
            return 1;
        }
        written += length;
        text.clear();
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
