#pragma once

#include "harvest/KeptForm.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace talvento {

namespace platform {
class File;
}

// An entry made of an address and a port that stand in separate fields, and where its address's
// first character stands in the text.
struct FoundPair
{
    std::uint64_t at = 0;
    // Packed (ProxyEntry::bits()).
    std::uint64_t entry = 0;
    // 0: none; else the form of its row, forms[form - 1] of the vector given to keepForms().
    std::uint32_t form = 0;
};

// The packed entry "address:port" when address is an IPv4 address whole (four numbers of 1 to 3
// digits, each at most 255) and port a port whole (1 to 5 digits, at most 65536): the same range
// rules as an entry found written whole.
std::optional<std::uint64_t> pairEntry(std::string_view address, std::string_view port);
// The column names a header pairs: an address's and a port's, compared in any case, white space
// between words taken as one space.
bool namesAddressColumn(std::string_view name);
bool namesPortColumn(std::string_view name);

// Finds the entries that published proxy lists write as an address and a port in separate fields,
// in a text that arrives in pieces of any size: the cells of HTML tables, the fields of delimited
// lines (CSV, TSV, tables copied as text) and the members of JSON objects. State is bounded whatever
// the text: a line is read up to LineKeep bytes, JSON objects are followed LevelsKept deep, and an
// address whose port has not come Window bytes after it is given up, so that what waits on a pair
// stays bounded too.
class PairFinder
{
public:
    static constexpr std::uint64_t Window = std::uint64_t {1} << 20;
    static constexpr std::size_t LineKeep = std::size_t {1} << 16;
    static constexpr std::size_t LevelsKept = 64;

    // at: where the text fed stands in the whole text (a chunk's start, for a finder that begins
    // there as if nothing came before).
    explicit PairFinder(std::uint64_t at = 0);
    ~PairFinder();
    PairFinder(const PairFinder&) = delete;
    PairFinder& operator=(const PairFinder&) = delete;

    // The next piece of the text; appends the pairs it completes to out, in no particular order.
    void feed(std::string_view piece, std::vector<FoundPair>& out);
    // Ends the text: what is still open (a last line, a row, a cell) completes.
    void finish(std::vector<FoundPair>& out);
    // No pair still to come has its address before this position.
    std::uint64_t settled() const;
    // Where the last table opened began, or UINT64_MAX when none has.
    std::uint64_t lastTableAt() const;
    // The login and scheme columns of a delimited header (user, pass, protocol...) are read too,
    // each pair's form appended to forms, whose taker empties it.
    void keepForms(std::vector<HeldForm>* forms);

    // What the finder's state is at a point where it depends on little of the text before. Two
    // finders whose marks are equal and quiet at the same position of the same text give the same
    // pairs from there on, whatever each read before.
    struct Mark
    {
        bool quiet = false;
        bool ended = false;
        bool inTable = false;
        bool rows = false;
        int mode = 0;
        std::size_t addressColumn = 0;
        std::size_t portColumn = 0;
        // The login and scheme columns, where forms are kept: the same pairs with other forms
        // are not the same.
        std::size_t userColumn = 0;
        std::size_t passColumn = 0;
        std::size_t schemeColumn = 0;
        bool operator==(const Mark&) const = default;
    };
    Mark mark() const;
    // Reads on at at, further in the text, as if what stands between were nothing; only where the
    // mark is quiet, so that what is found from there is what a finder that read it all finds
    // wherever the text between changed nothing the mark tells (more rows of the same table).
    void skipTo(std::uint64_t at);

private:
    class Lines;
    class Tables;
    class Objects;

    std::unique_ptr<Lines> m_lines;
    std::unique_ptr<Tables> m_tables;
    std::unique_ptr<Objects> m_objects;
    std::uint64_t m_fed = 0;
    bool m_ended = false;
};

class PairHelpers;
class TableStarts;

// The entries of one text in order of discovery: those found written whole, each with where it
// begins, and the pairs that the finder gives, each at its address's first character.
class PairMerge
{
public:
    // How a long text is searched on helper threads: in chunks of about chunkSize bytes, each
    // searched from its start as if nothing came before, its pairs cut at the first line end after
    // every step bytes. The chunks are joined in order. Entries written whole: a chunk's scan
    // stands where its first match begins at or after the end of the last match before it, else
    // the chunk is scanned again from there. Pairs: the finder of all before a chunk reads the
    // chunk's head up to the first cut where its mark and the chunk's agree, and the chunk's own
    // pairs are taken from there; where they never agree, it reads the whole chunk.
    struct Aside
    {
        std::size_t chunkSize = std::size_t {1} << 19;
        std::size_t step = std::size_t {16} << 10;
    };
    // All in order, on the caller's thread; the caller tells the entries found whole (plain()).
    PairMerge();
    // The merge finds the entries written whole itself (scans()), in chunks on the helpers while
    // this merge has them, else in order on the caller's thread.
    explicit PairMerge(std::shared_ptr<PairHelpers> helpers);
    PairMerge(std::shared_ptr<PairHelpers> helpers, Aside aside);
    ~PairMerge();
    PairMerge(const PairMerge&) = delete;
    PairMerge& operator=(const PairMerge&) = delete;

    // Whether the merge finds the entries written whole itself, so that plain() is not called.
    bool scans() const { return m_helpers != nullptr; }
    // A new text begins.
    void reset();
    // Reads the file on disk at path as its text, when it is long enough for the helpers and this
    // merge can have them: each helper reads its chunks from the file into a buffer of its own,
    // so that no thread copies the whole text. Calls onEntries with the entries released so far,
    // in order, after each chunk joined and once more at the end; it may take them. Returns
    // nothing when the file is not read so (read it through feed() then), else why it could not
    // be read whole, as SourceReader::read tells it; what was read until then has been handed
    // over.
    std::optional<std::error_code> read(const std::string& path,
                                        const std::function<void(std::vector<std::uint64_t>&)>& onEntries);
    // The next piece of the text, before its entries found whole are told; a piece holds no NUL
    // byte (the text has ended before it).
    void feed(std::string_view piece);
    // An entry found whole, begun at at; these come in the order of the text.
    void plain(std::uint64_t at, std::uint64_t entry) { m_plain.push_back({at, entry}); }
    // Appends to out, in order, the entries that begin before both what the finder may still pair
    // and limit, where the next entries found whole may begin (any, when the merge scans).
    void release(std::uint64_t limit, std::vector<std::uint64_t>& out);
    // Ends the text: appends all that is left.
    void finish(std::vector<std::uint64_t>& out);

private:
    friend class PairHelpers;
    struct Chunk;

    // Adds found from from on to the pairs waiting, kept in order of place.
    void addWaiting(const std::vector<FoundPair>& found, std::size_t from);
    void releaseBefore(std::uint64_t limit, std::vector<std::uint64_t>& out);
    // Cuts the bytes gathered into the next chunk, whose colons and pairs end at end, and hands it
    // to the helpers, or searches it here when this text cannot have them.
    void send(std::uint64_t end);
    // Searches a chunk here, in order.
    void inOrder(Chunk& chunk);
    // The whole text of a chunk read from the file, of which its helper kept only the head.
    void readWhole(Chunk& chunk);
    // Joins the chunks that are done, in order; all of them when wait.
    void joinDone(bool wait);
    void join(Chunk& chunk);
    // A chunk done with, kept with its memory for a later one.
    std::shared_ptr<Chunk> spareChunk();
    void recycle(std::shared_ptr<Chunk> chunk);

    Aside m_aside;
    std::shared_ptr<PairHelpers> m_helpers;
    // Whether this merge has the helpers for its text; a text that could not have them is read in
    // order.
    bool m_has = false;
    bool m_inOrder = false;
    // The text not yet sent, from m_gatheredBase on; the next chunk's own text begins at
    // m_gatheredAt, the bytes before it are what a match there may begin with.
    std::string m_gathered;
    std::uint64_t m_gatheredBase = 0;
    std::uint64_t m_gatheredAt = 0;
    // When the merge scans: where the last match of the text joined so far ended, and before which
    // every entry written whole has been told.
    std::uint64_t m_lastEnd = 0;
    std::uint64_t m_plainKnown = 0;
    // The file that read() reads, while it does, and where its chunks found tables beginning.
    std::unique_ptr<platform::File> m_file;
    std::unique_ptr<TableStarts> m_tableStarts;
    // The finder of all the text joined so far.
    std::unique_ptr<PairFinder> m_finder;
    // The chunks sent and not yet joined, in order.
    std::deque<std::shared_ptr<Chunk>> m_chunks;
    std::vector<std::shared_ptr<Chunk>> m_spares;
    std::vector<FoundPair> m_found;
    // An entry found whole and where it begins.
    struct Placed
    {
        std::uint64_t at = 0;
        std::uint64_t entry = 0;
    };
    std::deque<Placed> m_plain;
    std::vector<FoundPair> m_waiting;
};

// Threads that search chunks of long texts (PairMerge), shared by the merges of a run:
// one merge at a time has them, the others read their texts in order, so that a run's threads and
// memory stay what they were.
class PairHelpers
{
public:
    // Threads that cannot be made are done without: count() may be fewer, even 0.
    explicit PairHelpers(std::size_t threads);
    ~PairHelpers();
    PairHelpers(const PairHelpers&) = delete;
    PairHelpers& operator=(const PairHelpers&) = delete;

    std::size_t count() const { return m_threads.size(); }

private:
    friend class PairMerge;
    using Chunk = PairMerge::Chunk;

    // Whether the caller may have them, until it gives them back.
    bool take();
    void give();
    void post(std::shared_ptr<Chunk> chunk, std::size_t step);
    bool done(const Chunk& chunk);
    void wait(const Chunk& chunk);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::pair<std::shared_ptr<Chunk>, std::size_t>> m_queue;
    bool m_taken = false;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

} // namespace talvento
