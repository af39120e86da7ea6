#pragma once

#include "harvest/OrderedAhead.h"
#include "harvest/RunOptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace talvento {

struct ChunkScan;
class EntryReader;
class PairHelpers;

// The files of a Folder run as jobs of the run's ordered read-ahead: each file is a job, and a big
// file's chunks are jobs within it, scanned in any order and joined in order by the worker. Where
// the worker would wait, it scans a free chunk or reads the next file that no helper has begun
// itself, if that file is small: so the worker is busy too while a tree of small files is read.
// The destructor stops the helpers and joins them; so does a stop requested through the run's
// token, after which next() throws RunAborted.
class ReadAhead
{
public:
    // All memory of the read-ahead: the helpers' read buffers and the entries they hold.
    static constexpr std::size_t MaxBytes = std::size_t {64} << 20;
    // Files a helper may start ahead of the worker's.
    static constexpr std::size_t MaxFilesAhead = 1024;
    // The largest file the worker reads ahead itself; what it finds is held beyond the budget.
    static constexpr std::size_t WorkerFileMax = std::size_t {4} << 20;

    // Starts up to helpers threads over files, which must outlive this; files of at least
    // options.splitMin bytes are read in chunks (RunOptions). A thread that cannot be created is
    // done without: helpers() may be fewer, even 0.
    ReadAhead(const std::vector<std::string>& files, std::size_t helpers, const RunOptions& options);
    ~ReadAhead();

    std::size_t helpers() const { return m_ahead.helpers(); }

    // The next piece of file index, waiting for it. Files are taken in order: index is the first
    // file not yet Done or Unreadable. An error a helper met on this file is thrown here.
    AheadNext next(std::size_t index, std::vector<std::uint64_t>& entries);
    // Why file index, which next() has just called Unreadable, could not be read.
    std::error_code cause(std::size_t index);

private:
    struct Chunk;
    struct Handle;
    // A file read in chunks: its open file, its chunks, the next chunk the worker joins and the end
    // of the last match joined so far.
    struct Chunks
    {
        std::shared_ptr<Handle> handle;
        std::vector<Chunk> chunks;
        std::size_t joined = 0;
        std::uint64_t lastEnd = 0;
    };
    using Ahead = OrderedAhead<std::vector<std::uint64_t>, Chunks>;
    using File = Ahead::Job;

    void helperMain();
    // The worker's side, lock held on entry and exit. Joins the next chunk of file index, if it is
    // ready, onto what went before and hands over its entries; a file cut short ends there.
    bool joinNext(std::unique_lock<platform::Mutex>& lock, std::size_t index, std::vector<std::uint64_t>& entries);
    // Rather than wait for a helper: scans a free chunk or reads the next small file no helper has
    // begun, or finds that the next file is too large for it.
    Ahead::Otherwise workInsteadOfWaiting(std::unique_lock<platform::Mutex>& lock);
    // A chunk nobody has taken, of the files in flight, lowest first; false when there is none, or
    // none to be taken now. With heldBack, also one held back until the worker has joined some.
    bool freeChunk(std::size_t& index, std::size_t& chunk, bool heldBack = false);
    // Scans chunk of file index, which the caller has taken, and hands it over; a helper waits for
    // room. Throws RunAborted once stopping.
    void scanChunk(std::vector<char>& buffer, std::size_t index, std::size_t chunk, bool byWorker);
    // Opens file index, which the caller has begun, and splits it into chunks when it is large;
    // false when it is read whole.
    bool split(std::size_t index);
    // Under the lock: the result of a chunk that is ready, no longer held.
    ChunkScan takeReady(Chunk& chunk);
    // Drops the chunks of a file that ended, which will not be joined.
    void cut(File& file);
    // Reads file index, which the caller has begun, and marks it ended.
    void readFile(std::unique_ptr<EntryReader>& reader, std::size_t index, bool byWorker);
    File& file(std::size_t index) { return m_ahead.job(index); }
    // Under the lock: whether chunk of file index is the one the worker joins next.
    bool joinsNext(std::size_t index, std::size_t chunk)
    {
        return index == m_ahead.head() && chunk == file(index).extra.joined;
    }

    const std::vector<std::string>& m_files;
    const RunOptions& m_options;
    // Chunks scanned and waiting to be joined, and how many may wait: twice the threads, so that
    // one chunk slow to read does not hold the others.
    std::size_t m_readyChunks = 0;
    std::size_t m_chunksAhead = 0;
    // The last file the worker found too large to read itself.
    std::size_t m_tooLarge = SIZE_MAX;
    // Files being opened to be split.
    std::size_t m_splitting = 0;

    // With pairs: the run's threads for a long file's pairs, as many as the helpers.
    std::shared_ptr<PairHelpers> m_pairHelpers;
    std::unique_ptr<EntryReader> m_workerReader;
    std::vector<char> m_workerChunkBuffer;
    // Last, so that the helpers end before the rest goes.
    Ahead m_ahead;
};

} // namespace talvento
