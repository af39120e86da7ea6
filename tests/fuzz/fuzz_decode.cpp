// Fuzzing of the decoding read. Any input, read decoded, must not crash, hang or grow memory; the
// MIME decoder fed in pieces cut anywhere must give what it gives whole, and never a NUL; and the
// input taken as a text T, written in each form that the reading decodes (UTF-16 LE and BE with and
// without the mark, quoted-printable with a soft break after every character, base64 in a MIME
// part), must give exactly the entries that the plain reading finds in T.
#include "harvest/EntryReader.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyScanner.h"
#include "harvest/TextDecode.h"
#include "tests/common/EncodedForms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using talvento::test::base64;
using talvento::test::quotedPrintable;
using talvento::test::utf16;
using Entries = std::vector<std::uint64_t>;

[[noreturn]] void differ(const char* what, std::size_t detail)
{
    std::fprintf(stderr, "difference: %s (%zu)\n", what, detail);
    __builtin_trap();
}

// The plain rule: the valid matches of the text up to its first NUL.
Entries plainEntries(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    Entries entries;
    talvento::ProxyScanner::scanAll(text, [&](const talvento::Candidate& c) {
        if (c.valid) {
            entries.push_back(c.entry);
        }
    });
    return entries;
}

const std::string& scratchFile()
{
    static const std::string path = [] {
        // In memory where the system has it: the fuzzer writes the file thousands of times a second.
        const char* folder = std::getenv("TMPDIR");
        if (folder == nullptr) {
            folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        }
        return std::string(folder) + "/talvento-fuzz-decode-" + std::to_string(::getpid()) + ".txt";
    }();
    return path;
}

Entries readDecoded(const std::string& bytes)
{
    std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc) << bytes;
    // One reader for every input, as a run reuses its reader for every file.
    static talvento::EntryReader reader(true);
    Entries all;
    (void)reader.read(scratchFile(), [&](std::vector<std::uint64_t>& entries) {
        all.insert(all.end(), entries.begin(), entries.end());
    });
    return all;
}

std::string mimeDecoded(std::string_view message, const std::vector<std::size_t>& cuts)
{
    talvento::MimeDecoder decoder;
    std::string out;
    std::vector<char> room;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : message.size();
        room.resize(to - from + talvento::MimeDecoder::Slack);
        const std::size_t n = decoder.decode(message.data() + from, to - from, room.data());
        if (n > room.size()) {
            differ("wrote past its room", n);
        }
        out.append(room.data(), n);
        from = to;
    }
    room.resize(talvento::MimeDecoder::Slack);
    out.append(room.data(), decoder.finish(room.data()));
    if (out.find('\0') != std::string::npos) {
        differ("a NUL in decoded text", out.find('\0'));
    }
    return out;
}

std::string mimePart(std::string_view encoding, const std::string& body)
{
    return "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\tboundary=\"--b--\"\r\n\r\n----b--\r\n"
           "Content-Type: text/plain\r\nContent-Transfer-Encoding: "
        + std::string(encoding) + "\r\n\r\n" + body + "\r\n----b----\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Whatever it is, read decoded; and as a MIME message whatever it is, cut anywhere.
    (void)readDecoded(text);
    const std::string whole = mimeDecoded(text, {});
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i + 1 < 8 && i + 1 < size; i += 2) {
        cuts.push_back((std::size_t {data[i]} << 8 | data[i + 1]) % (size + 1));
    }
    std::sort(cuts.begin(), cuts.end());
    if (mimeDecoded(text, cuts) != whole) {
        differ("MIME cut in pieces", cuts.size());
    }
    if (size <= 256) {
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < size; ++i) {
            everyByte.push_back(i);
        }
        if (mimeDecoded(text, everyByte) != whole) {
            differ("MIME a byte at a time", size);
        }
    }

    const Entries expected = plainEntries(text);
    const std::string forms[] = {
        utf16(text, false, false),
        utf16(text, true, false),
        utf16(text, false, true),
        utf16(text, true, true),
        mimePart("quoted-printable", quotedPrintable(text, "\r\n")),
        mimePart("quoted-printable", quotedPrintable(text, "\n")),
        mimePart("base64", base64(text)),
    };
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        if (readDecoded(forms[i]) != expected) {
            differ("form", i);
        }
    }
    return 0;
}
