// Differential fuzzing of the hand-written scanner: every way the program scans a text (line by line,
// the whole buffer at once, streamed in pieces) must report what a regular-expression engine finds.
#include "harvest/ProxyRecognizer.h"
#include "tests/common/RecognizerStream.h"
#include "tests/common/ReferenceRules.h"
#include "tests/common/TextForms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <pcre2.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using talvento::ProxyRecognizer;
using talvento::ProxyScanner;
using talvento::test::IsValidProxy;

struct Report
{
    std::string entry;
    bool isNew = false;
    bool operator==(const Report&) const = default;
};
using Reports = std::vector<Report>;

struct Collector
{
    Reports* out;
    void operator()(std::string_view entry, bool isNew) const { out->push_back({std::string(entry), isNew}); }
};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "difference: %s\n", what);
    __builtin_trap();
}

void expectSame(const Reports& expected, const Reports& actual, const char* what)
{
    if (expected == actual) {
        return;
    }
    std::fprintf(stderr, "%s: %zu reports, the reference %zu\n", what, actual.size(), expected.size());
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const auto show = [i](const Reports& r) {
            return i < r.size() ? r[i].entry + (r[i].isNew ? " new" : " repeated") : std::string("-");
        };
        if (i >= expected.size() || i >= actual.size() || !(expected[i] == actual[i])) {
            std::fprintf(stderr, "  first difference at %zu: %s, the reference %s\n", i, show(actual).c_str(),
                         show(expected).c_str());
            break;
        }
    }
    fail(what);
}

// The pattern compiled once: PCRE2's leftmost search, greedy quantifiers, ASCII digits only.
class Pattern
{
public:
    Pattern()
    {
        const auto* pattern
            = reinterpret_cast<PCRE2_SPTR>(R"([0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}:[0-9]{1,5})");
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(pattern, PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
        if (m_code == nullptr) {
            fail("the reference pattern does not compile");
        }
        pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
        m_match = pcre2_match_data_create_from_pattern(m_code, nullptr);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    ~Pattern()
    {
        pcre2_match_data_free(m_match);
        pcre2_code_free(m_code);
    }

    // Every match of line, each next search from the end of the previous match.
    template <class OnMatch>
    void forEachMatch(std::string_view line, OnMatch&& onMatch)
    {
        std::size_t at = 0;
        while (at < line.size() && search(line, at, 0)) {
            const PCRE2_SIZE* range = pcre2_get_ovector_pointer(m_match);
            onMatch(line.substr(range[0], range[1] - range[0]));
            at = range[1];
        }
    }

    bool matchesWhole(std::string_view text)
    {
        return !text.empty() && search(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
    }

private:
    bool search(std::string_view text, std::size_t at, std::uint32_t options)
    {
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, options, m_match,
                                   nullptr);
        if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
            fail("the reference search failed");
        }
        return rc > 0;
    }

    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_match = nullptr;
};

Pattern& pattern()
{
    static Pattern compiled;
    return compiled;
}

using talvento::reference::inRange;

// The rules as written: every match in range is reported, flagged new by a plain set of texts.
Reports referenceReports(const std::vector<std::string_view>& lines)
{
    Reports out;
    std::set<std::string, std::less<>> found;
    for (const std::string_view line : lines) {
        pattern().forEachMatch(line, [&](std::string_view match) {
            if (inRange(match)) {
                out.push_back({std::string(match), found.emplace(match).second});
            }
        });
    }
    return out;
}

// Streams text through RecognizerStream as a file harvest does, in pieces of nextLength()
// bytes. Each piece gets a buffer of its own that ends where the piece ends, so a read past it is an
// ASan report; the room before the bytes the stream keeps is filled with digits, so a read there
// changes the result.
template <class NextLength>
Reports streamed(std::string_view text, NextLength&& nextLength)
{
    constexpr std::size_t Headroom = ProxyScanner::Carry;
    ProxyRecognizer recognizer;
    Reports out;
    Collector report {&out};
    talvento::test::RecognizerStream<Collector> stream(recognizer, report);
    std::vector<char> buffer(Headroom, '9');
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = std::min(nextLength(), text.size() - at);
        const std::size_t keep = stream.keep();
        if (keep > Headroom) {
            fail("the stream keeps more than its headroom");
        }
        std::vector<char> next(Headroom + length, '9');
        std::memcpy(next.data() + Headroom - keep, buffer.data() + Headroom - keep, keep);
        std::memcpy(next.data() + Headroom, text.data() + at, length);
        stream.feed(next.data() + Headroom, length);
        buffer = std::move(next);
        at += length;
    }
    stream.finish(buffer.data() + Headroom);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Files are read up to their first NUL.
    const std::string_view text = input.substr(0, input.find('\0'));
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t brk = std::min(text.find_first_of("\r\n", start), text.size());
        lines.push_back(text.substr(start, brk - start));
        start = brk + 1;
    }

    const Reports expected = referenceReports(lines);
    for (const std::string_view line : lines) {
        if (IsValidProxy(line) != (pattern().matchesWhole(line) && inRange(line))) {
            fail("IsValidProxy on a whole line");
        }
        pattern().forEachMatch(line, [](std::string_view match) {
            if (IsValidProxy(match) != inRange(match)) {
                fail("IsValidProxy on a match");
            }
        });
    }

    Reports byLine;
    ProxyRecognizer lineRecognizer;
    for (const std::string_view line : lines) {
        lineRecognizer.ParseLine(line, Collector {&byLine});
    }
    expectSame(expected, byLine, "ParseLine line by line");

    Reports whole;
    ProxyRecognizer wholeRecognizer;
    wholeRecognizer.ParseLine(text, Collector {&whole});
    expectSame(expected, whole, "ParseLine on the whole text");

    expectSame(expected, streamed(text, [&] { return text.size(); }), "Stream in one piece");
    // Every cut position at once; long texts, where a buffer per byte would dominate the run time,
    // rely on the pieces below.
    if (text.size() <= 1024) {
        expectSame(expected, streamed(text, [] { return std::size_t {1}; }), "Stream byte by byte");
    }
    // The first four bytes, XORed with '0', give the piece lengths in turn: the digits that start
    // many inputs give pieces shorter than a match, letters and high bytes pieces past the carry.
    std::size_t turn = 0;
    const auto fromHeader = [&] {
        const std::size_t length = 1 + (std::size_t {data[turn % std::min<std::size_t>(size, 4)]} ^ 0x30U);
        ++turn;
        return length;
    };
    expectSame(expected, streamed(text, fromHeader), "Stream in pieces from the first bytes");

    // The Folder run's path: entries packed into words, looked up in batches of varying size, and
    // written back as text.
    std::vector<std::uint64_t> packed;
    ProxyScanner::scanAll(text, [&](const talvento::Candidate& c) {
        if (c.valid) {
            packed.push_back(talvento::ProxyEntry::pack(text.substr(c.begin, c.end - c.begin)).bits());
            if (c.entry != packed.back()) {
                fail("the scanner's packed entry");
            }
        }
    });
    Reports batched;
    talvento::FoundSet found;
    turn = 0;
    for (std::size_t at = 0; at < packed.size();) {
        const std::size_t count = std::min(fromHeader(), packed.size() - at);
        const auto isNew = std::make_unique<bool[]>(count);
        found.insertBatch(packed.data() + at, count, isNew.get());
        for (std::size_t i = 0; i < count; ++i) {
            batched.push_back({talvento::ProxyEntry::fromBits(packed[at + i]).text(), isNew[i]});
        }
        at += count;
    }
    expectSame(expected, batched, "packed entries looked up in batches");
    return 0;
}
