#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// The kinds of text that harvests meet, from proxy lists to text built to trip the scanner.
enum class CorpusKind
{
    ProxyTable, // proxy-list pages: HTML tables with address and port cells and ip:port cells
    CsvExport, // ip:port,country,anonymity,last_checked rows with timestamps
    AccessLog, // web and proxy logs: many timestamps, some ip:port
    Ipv6Urls, // IPv6 addresses, URLs and host names with ports, configuration lines
    Prose, // plain text with an address now and then
    Adversarial, // runs of digits, full stops and colons that almost match
    // As real proxy dumps: about 8 addresses per KiB, a third of them distinct in 200 MiB.
    DenseTable, // proxy-list HTML tables, one address per row
    DenseLog, // proxy logs naming a client and an upstream on every line
    DenseAdversarial, // near misses between the addresses
    DenseKept, // provider exports and URL lists: schemes and logins around most addresses
    // Not among CorpusKinds: a pair for timing the finding of separate fields.
    PairTable, // dense proxy-list HTML tables, each address and its port in cells of their own
    JoinedTable, // the same rows and entries, each address and port joined in one cell, the same size
    // Not among CorpusKinds: dense-kept as one provider's export, each proxy with one scheme and
    // login wherever it stands.
    DenseExport,
};

inline constexpr std::array<CorpusKind, 10> CorpusKinds
    = {CorpusKind::ProxyTable, CorpusKind::CsvExport, CorpusKind::AccessLog,
       CorpusKind::Ipv6Urls,   CorpusKind::Prose,     CorpusKind::Adversarial,
       CorpusKind::DenseTable, CorpusKind::DenseLog,  CorpusKind::DenseAdversarial,
       CorpusKind::DenseKept};

// Short names for command lines and benchmark names: html, csv, log, urls, prose, adversarial,
// dense-html, dense-log, dense-adversarial, dense-kept, pair-html, joined-html, dense-export.
std::string_view corpusKindName(CorpusKind kind);
std::optional<CorpusKind> corpusKindNamed(std::string_view name);

// Writes text of one kind line by line; the same kind and seed always give the same text.
// Addresses come from a bounded pool, so that a large text repeats them as real lists do.
class CorpusGenerator
{
public:
    static constexpr std::size_t PoolSize = 100000;
    // The dense kinds draw from more, so that a third of 1.6 million addresses are distinct.
    static constexpr std::size_t DensePoolSize = 560000;

    explicit CorpusGenerator(CorpusKind kind, std::uint64_t seed = 1);

    // Appends whole lines to out until it holds at least size bytes.
    void fill(std::string& out, std::size_t size);

private:
    std::uint64_t next();
    unsigned below(unsigned bound);
    bool chance(unsigned percent) { return below(100) < percent; }
    std::string_view pick(const std::string_view* items, std::size_t count);
    template <std::size_t N>
    std::string_view pick(const std::array<std::string_view, N>& items)
    {
        return pick(items.data(), N);
    }

    std::string_view address();
    void endLine(std::string& out);
    void tick();
    void putClock(std::string& out);
    void putDate(std::string& out);
    void putLogTime(std::string& out);
    void putAddressOnly(std::string& out, std::string_view entry);
    void putPort(std::string& out, std::string_view entry);

    void tableLine(std::string& out);
    void csvLine(std::string& out);
    void logLine(std::string& out);
    void urlLine(std::string& out);
    void proseLine(std::string& out);
    void adversarialLine(std::string& out);
    void denseTableLine(std::string& out);
    void denseLogLine(std::string& out);
    void denseAdversarialLine(std::string& out);
    void denseKeptLine(std::string& out);
    void denseExportLine(std::string& out);
    void pairTableLine(std::string& out, bool joined);

    CorpusKind m_kind;
    std::uint64_t m_state;
    std::vector<std::string> m_pool;
    unsigned m_line = 0;
    unsigned m_seconds = 12 * 3600 + 30 * 60;
    unsigned m_day = 16;
};

// Exactly size bytes of text of one kind; the last line may be cut short.
std::string makeCorpus(CorpusKind kind, std::size_t size, std::uint64_t seed = 1);

// splitmix64: the same numbers on every machine and every run.
class SplitMix64
{
public:
    explicit SplitMix64(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t next();
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

private:
    std::uint64_t m_state;
};

// The i-th distinct address: the last three numbers alone never repeat for i below 2^24.
std::string distinctAddress(std::size_t i);

// Lines of the kinds that proxy lists, logs and pages hold: every `every`-th line brings a new
// address until `addresses` are out, about four in ten repeat one, the rest are noise with
// near-misses that the scanner must reject.
class LogLineMaker
{
public:
    LogLineMaker(std::size_t addresses, std::size_t every, std::uint64_t seed)
        : m_random(seed)
        , m_addresses(addresses)
        , m_every(every)
    {
    }

    // Appends one line, its line feed included.
    void line(std::string& out);
    // Brings the addresses not yet out, one a line.
    void rest(std::string& out);

private:
    void withAddress(std::string& out, const std::string& address);

    SplitMix64 m_random;
    std::size_t m_addresses;
    std::size_t m_every;
    std::size_t m_introduced = 0;
    std::size_t m_line = 0;
};

// A log of `lines` lines that brings `addresses` distinct addresses, spread over all of it.
std::string makeLogText(std::size_t lines, std::size_t addresses);

} // namespace talvento
