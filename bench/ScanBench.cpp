// Scanner throughput per kind of text, against memchr over the colons (the floor of any exact
// scanner, which must look at every colon) and PCRE2 with JIT on the same pattern, all in one run.

#include "bench/Corpus.h"
#include "harvest/ProxyRecognizer.h"
#include "harvest/SourceFiles.h"
#include "tests/common/RecognizerStream.h"
#include "tests/common/ReferenceRules.h"
#include "tests/common/TextForms.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <pcre2.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using namespace talvento;

constexpr std::string_view Pattern = R"([\d]{1,3}\.[\d]{1,3}\.[\d]{1,3}\.[\d]{1,3}\:[\d]{1,5})";

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "scan-bench: %s\n", message.c_str());
    std::abort();
}

std::size_t corpusBytes()
{
    const char* text = std::getenv("TALVENTO_BENCH_MB");
    // strtol gives 0 for text that does not start with a number, so such a value is rejected along
    // with 0 and negative ones.
    const long megabytes = text != nullptr ? std::strtol(text, nullptr, 10) : 200;
    if (megabytes <= 0) {
        fail("TALVENTO_BENCH_MB must be a positive number of MiB");
    }
    // Shifting by 20 turns MiB into bytes: the default 200 becomes 209,715,200.
    return static_cast<std::size_t>(megabytes) << 20;
}

using talvento::reference::inRange;
using talvento::test::IsValidProxy;

class Pcre2Search
{
public:
    Pcre2Search()
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // No UTF option is set, so the text is matched as plain bytes and the reported offsets are
        // byte offsets.
        m_code
            = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.data()), Pattern.size(), 0, &error, &offset, nullptr);
        // JIT must succeed here, because forEach calls pcre2_jit_match directly, which does not
        // fall back to the interpreter.
        if (m_code == nullptr || pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE) != 0) {
            fail("PCRE2 cannot compile the pattern with JIT");
        }
        m_match = pcre2_match_data_create_from_pattern(m_code, nullptr);
    }
    ~Pcre2Search()
    {
        pcre2_match_data_free(m_match);
        pcre2_code_free(m_code);
    }
    // The object owns both PCRE2 handles, and a copy would free them a second time.
    Pcre2Search(const Pcre2Search&) = delete;
    Pcre2Search& operator=(const Pcre2Search&) = delete;

    // Calls onMatch(begin, end) for every match, each search starting where the last match ended.
    template <class OnMatch>
    void forEach(std::string_view text, OnMatch&& onMatch)
    {
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        // The offset pair belongs to m_match and is overwritten by every successful search, so one
        // pointer serves the whole loop. For the same reason onMatch must not start another
        // forEach on this object: the inner search would change ovector[1] before the outer loop
        // reads it.
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_match);
        PCRE2_SIZE from = 0;
        for (;;) {
            const int rc = pcre2_jit_match(m_code, subject, text.size(), from, 0, m_match, nullptr);
            if (rc == PCRE2_ERROR_NOMATCH) {
                return;
            }
            if (rc < 0) {
                fail("PCRE2 match failed with code " + std::to_string(rc));
            }
            onMatch(ovector[0], ovector[1]);
            from = ovector[1];
        }
    }

private:
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_match = nullptr;
};

std::string excerpt(std::string_view text, std::size_t at)
{
    // Shows up to 40 characters of context before the spot: at 100 gives 60 to 139, and at 10
    // gives 0 to 79. substr cuts the excerpt at the end of the text.
    const std::size_t from = at > 40 ? at - 40 : 0;
    return "at offset " + std::to_string(at) + ": \"" + std::string(text.substr(from, 80)) + "\"";
}

// Stops the program unless our scanner, the recognizer and its streamed form all agree with PCRE2
// on the text: the speed of a scanner that finds other matches means nothing.
void verify(std::string_view text, CorpusKind kind, Pcre2Search& pcre2)
{
    const std::string name(corpusKindName(kind));
    std::vector<Candidate> ours;
    ProxyScanner::scanAll(text, [&](const Candidate& c) { ours.push_back(c); });

    std::size_t index = 0;
    std::size_t valid = 0;
    // The views point into text, so a corpus full of addresses is counted without copying them.
    std::unordered_set<std::string_view> distinct;
    pcre2.forEach(text, [&](std::size_t begin, std::size_t end) {
        const std::string_view match = text.substr(begin, end - begin);
        // Both lists run from left to right, so the match at one index must be the same in each.
        // The size test comes first because the other two read ours[index].
        if (index == ours.size() || ours[index].begin != begin || ours[index].end != end) {
            // The earlier of the two starts is where the lists part. If PCRE2 found 50 and the
            // scanner's next is 90, the excerpt shows 50; with an extra scanner match at 30 it
            // shows 30.
            const std::size_t at = index < ours.size() ? std::min(begin, ours[index].begin) : begin;
            fail(name + ": scanner and PCRE2 disagree, PCRE2 found \"" + std::string(match) + "\" "
                 + excerpt(text, at));
        }
        const bool isValid = inRange(match);
        if (ours[index].valid != isValid || IsValidProxy(match) != isValid) {
            fail(name + ": range tests disagree on \"" + std::string(match) + "\"");
        }
        if (isValid) {
            ++valid;
            distinct.insert(match);
        }
        ++index;
    });
    // The callback runs once per PCRE2 match, so candidates left over after the last one can be
    // noticed only here.
    if (index != ours.size()) {
        fail(name + ": scanner found more than PCRE2, first extra " + excerpt(text, ours[index].begin));
    }

    std::size_t reported = 0;
    ProxyRecognizer whole;
    whole.ParseLine(text, [&](std::string_view, bool) { ++reported; });
    // Reports count repeats and found() does not: a valid address that occurs three times adds 3
    // to valid and 1 to distinct.
    if (reported != valid || whole.found().size() != distinct.size()) {
        fail(name + ": recognizer reports or distinct entries differ from PCRE2's");
    }

    // The same text in the pieces a file is read in.
    std::size_t streamedReports = 0;
    // A second recognizer, because the first one's found set is already full and would hide
    // anything the streamed pass misses.
    ProxyRecognizer streamed;
    auto report = [&](std::string_view, bool) { ++streamedReports; };
    test::RecognizerStream<decltype(report)> stream(streamed, report);
    // Leaves Carry writable bytes in front of the piece. feed receives a bare pointer and a
    // length, so this room has to be set up here.
    std::vector<char> buffer(ProxyScanner::Carry + SourceReader::PieceSize);
    char* const piece = buffer.data() + ProxyScanner::Carry;
    for (std::size_t at = 0; at < text.size(); at += SourceReader::PieceSize) {
        const std::size_t length = std::min(SourceReader::PieceSize, text.size() - at);
        std::memcpy(piece, text.data() + at, length);
        stream.feed(piece, length);
    }
    // feed is not told which piece is the last, so the counts are complete only after this call.
    stream.finish(piece);
    if (streamedReports != valid || streamed.found().size() != distinct.size()) {
        fail(name + ": streamed recognizer differs from the whole text");
    }
    std::fprintf(stderr, "%s: %zu matches, %zu valid, %zu distinct; scanner, recognizer and PCRE2 agree\n",
                 name.c_str(), ours.size(), valid, distinct.size());
}

// Holds the text of one kind at a time: a kind's benchmarks run one after another, and all six
// texts at once would take over a gigabyte.
class CorpusCache
{
public:
    explicit CorpusCache(std::size_t bytes)
        : m_bytes(bytes)
    {
    }

    std::string_view get(CorpusKind kind)
    {
        // The library may call a benchmark function several times to settle its iteration count,
        // and again for each repetition; those calls find the text ready.
        if (!m_kind || *m_kind != kind) {
            m_text.clear();
            // clear alone keeps the capacity, and the old text's memory would still be held while
            // makeCorpus builds the next one.
            m_text.shrink_to_fit();
            m_text = makeCorpus(kind, m_bytes);
            m_kind = kind;
            // Runs once per text, and outside the timing, since the benchmarks call get before
            // their loops.
            verify(m_text, kind, m_pcre2);
        }
        // The view stays good until get is called with another kind, which replaces the text
        // beneath it.
        return m_text;
    }

    Pcre2Search& pcre2() { return m_pcre2; }

private:
    std::size_t m_bytes;
    std::optional<CorpusKind> m_kind;
    std::string m_text;
    Pcre2Search m_pcre2;
};

void finish(benchmark::State& state, std::string_view text, std::size_t found)
{
    // The library derives bytes_per_second from this total, and RatioReporter reads that counter.
    // Call it after the timing loop, when the iteration count is final.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["found"] = static_cast<double>(found);
}

void memchrColons(benchmark::State& state, CorpusCache& cache, CorpusKind kind)
{
    const std::string_view text = cache.get(kind);
    std::size_t colons = 0;
    for (auto _ : state) {
        colons = 0;
        const char* at = text.data();
        const char* const end = text.data() + text.size();
        // After a colon in the last byte the remaining length is 0, so memchr returns null and the
        // loop ends.
        while (const void* hit = std::memchr(at, ':', static_cast<std::size_t>(end - at))) {
            ++colons;
            at = static_cast<const char*>(hit) + 1;
        }
        benchmark::DoNotOptimize(colons);
    }
    finish(state, text, colons);
}

void scanner(benchmark::State& state, CorpusCache& cache, CorpusKind kind)
{
    const std::string_view text = cache.get(kind);
    std::size_t valid = 0;
    for (auto _ : state) {
        valid = 0;
        ProxyScanner::scanAll(text, [&](const Candidate& c) { valid += c.valid ? 1 : 0; });
        benchmark::DoNotOptimize(valid);
    }
    finish(state, text, valid);
}

void recognizer(benchmark::State& state, CorpusCache& cache, CorpusKind kind)
{
    const std::string_view text = cache.get(kind);
    std::size_t fresh = 0;
    for (auto _ : state) {
        // A new run each time, so that every iteration fills its found set from empty.
        ProxyRecognizer run;
        fresh = 0;
        // Counts only first sightings, so this row's found can be lower than the valid counts of
        // the scanner and PCRE2 rows.
        run.ParseLine(text, [&](std::string_view, bool isNew) { fresh += isNew ? 1 : 0; });
        benchmark::DoNotOptimize(fresh);
    }
    finish(state, text, fresh);
}

void pcre2Jit(benchmark::State& state, CorpusCache& cache, CorpusKind kind)
{
    const std::string_view text = cache.get(kind);
    std::size_t valid = 0;
    for (auto _ : state) {
        valid = 0;
        // The range test is part of the timed work, because the scanner also judges each
        // candidate's range while it scans.
        cache.pcre2().forEach(
            text, [&](std::size_t begin, std::size_t end) { valid += inRange(text.substr(begin, end - begin)); });
        benchmark::DoNotOptimize(valid);
    }
    finish(state, text, valid);
}

struct Method
{
    const char* name;
    void (*run)(benchmark::State&, CorpusCache&, CorpusKind);
};

// Finalize looks the rates up by these same names, so a name changed here must be changed there
// too, or its column shows 0.
constexpr std::array<Method, 4> Methods = {Method {"memchr", memchrColons}, Method {"scanner", scanner},
                                           Method {"recognizer", recognizer}, Method {"pcre2_jit", pcre2Jit}};

// Prints the usual console output, then one table of the best rate of each benchmark per kind and
// the ratios that the scanner's speed goals are stated in.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Each repetition is shown; means and deviations hide the best run, which is what counts
        // on a shared machine.
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            shown.push_back(run);
            const auto rate = run.counters.find("bytes_per_second");
            if (!run.error_occurred && rate != run.counters.end()) {
                // A new entry starts at 0, and each repetition can only raise it: 900, 1100, 1000
                // leaves 1100. The key is the registered name, kind/method.
                double& best = m_best[run.run_name.function_name];
                best = std::max(best, static_cast<double>(rate->second));
            }
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fprintf(out, "\nBest MiB/s of each benchmark; goals: scanner >= 3x pcre2_jit and >= 0.5x memchr\n");
        std::fprintf(out, "%-12s %10s %10s %10s %10s %14s %15s %17s\n", "kind", "memchr", "scanner", "recognizer",
                     "pcre2_jit", "scanner/pcre2", "scanner/memchr", "recognizer/pcre2");
        for (CorpusKind kind : CorpusKinds) {
            const std::string prefix(corpusKindName(kind));
            const auto rate = [&](const char* method) {
                const auto it = m_best.find(prefix + "/" + method);
                return it == m_best.end() ? 0.0 : it->second / (1024.0 * 1024.0);
            };
            const double memchr = rate("memchr");
            const double scan = rate("scanner");
            const double recognize = rate("recognizer");
            const double pcre2 = rate("pcre2_jit");
            // Skips a kind that has no rates at all, as when a benchmark filter leaves it out.
            if (memchr == 0 && scan == 0 && recognize == 0 && pcre2 == 0) {
                continue;
            }
            // Gives 0 instead of dividing by zero when the method compared against has no rate.
            const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            const double overPcre2 = ratio(scan, pcre2);
            const double overMemchr = ratio(scan, memchr);
            // With scanner 3000, pcre2_jit 800 and memchr 7000, the ratios are 3.75, which meets
            // its goal, and 0.43, which gets the mark.
            std::fprintf(out, "%-12s %10.0f %10.0f %10.0f %10.0f %13.2fx%s %14.2fx%s %16.2fx\n", prefix.c_str(), memchr,
                         scan, recognize, pcre2, overPcre2, overPcre2 >= 3 ? " " : "!", overMemchr,
                         overMemchr >= 0.5 ? " " : "!", ratio(recognize, pcre2));
        }
        std::fprintf(out, "(! marks a missed goal)\n");
    }

private:
    std::map<std::string, double> m_best;
};

} // namespace

int main(int argc, char** argv)
{
    // Best of three by default on a noisy machine; a later --benchmark_repetitions wins.
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=3";
    // Goes right after the program name and ahead of the user's arguments, which is what lets a
    // later flag override it.
    args.insert(args.begin() + 1, repetitions);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }

    // The registered benchmarks hold a reference to this cache, so it must live until they have
    // all run.
    CorpusCache cache(corpusBytes());
    // Kinds form the outer loop so that all methods of one kind share its text. With the loops
    // swapped, nearly every benchmark would build and verify a text again.
    for (CorpusKind kind : CorpusKinds) {
        for (const Method& method : Methods) {
            const std::string name = std::string(corpusKindName(kind)) + "/" + method.name;
            benchmark::RegisterBenchmark(name.c_str(), method.run, std::ref(cache), kind)
                ->Unit(benchmark::kMillisecond);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
