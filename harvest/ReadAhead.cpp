#include "harvest/ReadAhead.h"

#include "harvest/ChunkScan.h"
#include "harvest/DecodedReader.h"
#include "harvest/EntryReader.h"
#include "harvest/HarvestRun.h"
#include "platform/File.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <system_error>
#include <utility>

namespace talvento {

struct ReadAhead::Handle
{
    platform::File file;
    // How its text is read: a decoded UTF-16 file's chunks count characters.
    TextStart text;

    ReadTextAt reader() const
    {
        return [this](char* into, std::size_t size, std::uint64_t offset) {
            return readTextAt(file, text, into, size, offset);
        };
    }
};

struct ReadAhead::Chunk
{
    enum class State
    {
        Free,
        Taken,
        Ready,
        Joined,
    };
    State state = State::Free;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    ChunkScan result;
};

namespace {

// Each thread's read buffers come off the budget; at least half of it stays for entries.
constexpr std::size_t Buffer = 2 * ChunkScan::BufferSize;

std::size_t helpersWithin(std::size_t helpers)
{
    return std::min(helpers, ReadAhead::MaxBytes / 2 / Buffer);
}

} // namespace

ReadAhead::ReadAhead(const std::vector<std::string>& files, std::size_t helpers, const RunOptions& options)
    : m_files(files)
    , m_options(options)
    , m_chunksAhead(2 * (helpersWithin(helpers) + 1))
    // The worker's own file holds at most 8 bytes an entry of at least 9 characters, in vectors
    // that may be twice as large as their contents.
    , m_ahead(options.stop, MaxFilesAhead, MaxBytes - (helpersWithin(helpers) + 1) * Buffer - 2 * WorkerFileMax,
              m_chunksAhead)
{
    helpers = helpersWithin(helpers);
    if (options.pairs && helpers > 0) {
        m_pairHelpers = std::make_shared<PairHelpers>(helpers);
    }
    m_ahead.start(helpers, [this] { helperMain(); });
}

ReadAhead::~ReadAhead() = default;

std::error_code ReadAhead::cause(std::size_t index)
{
    const std::lock_guard lock(m_ahead.mutex());
    return file(index).end.cause();
}

AheadNext ReadAhead::next(std::size_t index, std::vector<std::uint64_t>& entries)
{
    return m_ahead.next(
        index, entries, [this](auto& lock, std::size_t at, auto& into) { return joinNext(lock, at, into); },
        [this](auto& lock) { return workInsteadOfWaiting(lock); });
}

bool ReadAhead::joinNext(std::unique_lock<platform::Mutex>& lock, std::size_t index,
                         std::vector<std::uint64_t>& entries)
{
    File& current = file(index);
    Chunks& split = current.extra;
    if (current.ended || split.joined == split.chunks.size()
        || split.chunks[split.joined].state != Chunk::State::Ready) {
        return false;
    }
    ChunkScan result = takeReady(split.chunks[split.joined]);
    ++split.joined;
    const std::shared_ptr<Handle> handle = split.handle;
    const std::uint64_t lastEnd = split.lastEnd;
    m_ahead.forHelpers().notify_all();
    lock.unlock();
    if (!result.ended.thrown()) {
        try {
            if (!joinChunk(result, lastEnd)) {
                const std::uint64_t start = result.start;
                const std::uint64_t end = result.end;
                result = {};
                scanChunkRange(handle->reader(), start, end, lastEnd, m_workerChunkBuffer, result);
            }
        } catch (...) {
            result.ended = ReadEnd(std::current_exception());
        }
    }
    lock.lock();
    File& joined = file(index);
    if (result.any) {
        joined.extra.lastEnd = result.lastEnd;
    }
    if (!result.ended.whole() || result.endsFile || joined.extra.joined == joined.extra.chunks.size()) {
        joined.ended = true;
        joined.end = result.ended;
        cut(joined);
    }
    entries.swap(result.entries);
    return true;
}

ReadAhead::Ahead::Otherwise ReadAhead::workInsteadOfWaiting(std::unique_lock<platform::Mutex>& lock)
{
    std::size_t chunkFile = 0;
    std::size_t chunk = 0;
    if (freeChunk(chunkFile, chunk) && (m_ahead.withinBudget(0) || joinsNext(chunkFile, chunk))) {
        file(chunkFile).extra.chunks[chunk].state = Chunk::State::Taken;
        lock.unlock();
        scanChunk(m_workerChunkBuffer, chunkFile, chunk, true);
        lock.lock();
        return Ahead::Otherwise::Worked;
    }
    const std::size_t unbegun = m_ahead.begun();
    if (unbegun < m_files.size() && unbegun != m_tooLarge && m_ahead.mayBegin()) {
        lock.unlock();
        // A file that cannot be looked at is read (and found unreadable) at once.
        const platform::Result<std::uint64_t> size = platform::fileSize(m_files[unbegun]);
        const bool small = !size || *size <= WorkerFileMax;
        lock.lock();
        if (unbegun == m_ahead.begun()) {
            if (!small) {
                m_tooLarge = unbegun;
                return Ahead::Otherwise::Worked;
            }
            m_ahead.begin();
            lock.unlock();
            readFile(m_workerReader, unbegun, true);
            lock.lock();
        }
        return Ahead::Otherwise::Worked;
    }
    return Ahead::Otherwise::Wait;
}

void ReadAhead::readFile(std::unique_ptr<EntryReader>& reader, std::size_t index, bool byWorker)
{
    ReadEnd end;
    try {
        if (!reader) {
            reader = std::make_unique<EntryReader>(m_options.decode, m_options.pairs, m_pairHelpers);
        }
        end = ReadEnd(reader->read(m_files[index], [&](std::vector<std::uint64_t>& piece) {
            if (!piece.empty()) {
                m_ahead.put(index, piece, byWorker);
            }
        }));
    } catch (const RunAborted&) {
        throw;
    } catch (...) {
        // Told when the worker reaches this file, as the run would have met it there.
        end = ReadEnd(std::current_exception());
    }
    m_ahead.end(index, std::move(end));
}

bool ReadAhead::freeChunk(std::size_t& index, std::size_t& chunk, bool heldBack)
{
    // Only a few chunks' results wait for the worker, so that they come back to vectors the
    // worker has done with: fresh memory, faulted in page by page, costs more than the scan once
    // the worker is what the run waits for. The worker's next chunk is always free to take.
    for (std::size_t i = 0; i < m_ahead.inFlight().size(); ++i) {
        const File& candidate = m_ahead.inFlight()[i];
        if (candidate.ended) {
            continue;
        }
        for (std::size_t k = candidate.extra.joined; k < candidate.extra.chunks.size(); ++k) {
            if (!heldBack && m_readyChunks >= m_chunksAhead && !joinsNext(m_ahead.head() + i, k)) {
                return false;
            }
            if (candidate.extra.chunks[k].state == Chunk::State::Free) {
                index = m_ahead.head() + i;
                chunk = k;
                return true;
            }
        }
    }
    return false;
}

void ReadAhead::cut(File& cutFile)
{
    for (Chunk& chunk : cutFile.extra.chunks) {
        if (chunk.state == Chunk::State::Ready) {
            takeReady(chunk);
        }
        if (chunk.state != Chunk::State::Taken) {
            chunk.state = Chunk::State::Joined;
        }
    }
}

ChunkScan ReadAhead::takeReady(Chunk& chunk)
{
    assert(chunk.state == Chunk::State::Ready && m_readyChunks > 0 && "a chunk's result is taken once");
    --m_readyChunks;
    m_ahead.release(chunk.result.bytes());
    chunk.state = Chunk::State::Joined;
    return std::exchange(chunk.result, {});
}

void ReadAhead::scanChunk(std::vector<char>& buffer, std::size_t index, std::size_t chunk, bool byWorker)
{
    std::shared_ptr<Handle> handle;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::size_t chunks = 0;
    ChunkScan result;
    // The file may have ended (a NUL byte, a failed read) and the worker moved past it since the
    // chunk was taken: then the file is gone, and nothing of the chunk is wanted.
    const auto dropped = [&] { return m_ahead.gone(index) || file(index).ended; };
    {
        const std::lock_guard lock(m_ahead.mutex());
        if (dropped()) {
            return;
        }
        const Chunks& split = file(index).extra;
        const Chunk& taken = split.chunks[chunk];
        handle = split.handle;
        start = taken.start;
        end = taken.end;
        chunks = split.chunks.size();
        result.entries = m_ahead.spare();
    }
    if (m_options.beforeChunk) {
        m_options.beforeChunk(chunk, chunks);
    }
    try {
        scanChunkRange(handle->reader(), start, end, 0, buffer, result);
    } catch (...) {
        result = {};
        result.start = start;
        result.end = end;
        result.ended = ReadEnd(std::current_exception());
    }
    if (m_options.afterChunk) {
        m_options.afterChunk(chunk, chunks);
    }
    std::unique_lock lock(m_ahead.mutex());
    const std::size_t bytes = result.bytes();
    const auto room = [&] { return m_ahead.withinBudget(bytes) || joinsNext(index, chunk); };
    if (!m_ahead.waitForRoom(lock, byWorker, dropped, room)) {
        return;
    }
    Chunk& ready = file(index).extra.chunks[chunk];
    ready.result = std::move(result);
    ready.state = Chunk::State::Ready;
    ++m_readyChunks;
    m_ahead.hold(bytes);
    lock.unlock();
    m_ahead.forWorker().notify_one();
}

bool ReadAhead::split(std::size_t index)
{
    // Most files are small: their status settles it without opening them twice.
    const platform::Result<std::uint64_t> listed = platform::fileSize(m_files[index]);
    if (m_options.pairs || !listed || *listed < m_options.splitMin) {
        return false;
    }
    // Whatever fails here is met again, and told, when the file is read whole.
    platform::Result<platform::File> opened = platform::File::openDiskFile(m_files[index]);
    if (!opened) {
        return false;
    }
    const platform::Result<platform::FileStatus> openStatus = opened->status();
    if (!openStatus || openStatus->size < m_options.splitMin) {
        return false;
    }
    TextStart text;
    if (m_options.decode) {
        // A MIME message is read whole, in order: its parts' encodings are known only from the start.
        char head[DetectBytes];
        const platform::Result<std::size_t> got = opened->readAt(head, sizeof head, 0);
        if (!got) {
            return false;
        }
        text = detectTextForm({head, *got});
        if (text.form == TextForm::Mime) {
            return false;
        }
    }
    const bool units = text.form == TextForm::Utf16Le || text.form == TextForm::Utf16Be;
    const std::uint64_t size = units ? (openStatus->size - text.skip) / 2 : openStatus->size;
    auto handle = std::make_shared<Handle>(Handle {std::move(*opened), text});
    const std::uint64_t step = std::max<std::uint64_t>(m_options.chunkSize, 1);
    const std::uint64_t count = std::max<std::uint64_t>(1, size / step);
    std::vector<Chunk> chunks(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        chunks[k].start = k * step;
        // The last chunk reads on to the end, also of a file that grows.
        chunks[k].end = k + 1 == chunks.size() ? UINT64_MAX : (k + 1) * step;
    }
    const std::lock_guard lock(m_ahead.mutex());
    Chunks& splitFile = file(index).extra;
    splitFile.handle = std::move(handle);
    splitFile.chunks = std::move(chunks);
    splitFile.chunks.front().state = Chunk::State::Taken;
    return true;
}

void ReadAhead::helperMain()
{
    // Buffers are made when first needed: a helper that finds nothing to do costs no memory, and
    // a run over a few small files does not pay for fresh pages it never uses.
    std::unique_ptr<EntryReader> reader;
    std::vector<char> buffer;
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(m_ahead.mutex());
            std::size_t chunk = 0;
            bool haveChunk = false;
            m_ahead.forHelpers().wait(lock, [&] {
                haveChunk = !m_ahead.stopping() && freeChunk(index, chunk);
                const bool allBegun = m_ahead.begun() >= m_files.size();
                // Chunks held back while the worker catches up are still to come: the helper waits
                // for them rather than end.
                return m_ahead.stopping() || haveChunk || (!allBegun && m_ahead.mayBegin())
                    || (allBegun && m_splitting == 0 && !freeChunk(index, chunk, true));
            });
            if (m_ahead.stopping()) {
                return;
            }
            if (haveChunk) {
                file(index).extra.chunks[chunk].state = Chunk::State::Taken;
                lock.unlock();
                scanChunk(buffer, index, chunk, false);
                continue;
            }
            if (m_ahead.begun() >= m_files.size()) {
                return;
            }
            index = m_ahead.begin();
            ++m_splitting;
        }
        bool isSplit = false;
        try {
            isSplit = split(index);
        } catch (...) {
            // Read whole, where the failure meets it again.
        }
        {
            const std::lock_guard lock(m_ahead.mutex());
            --m_splitting;
        }
        m_ahead.forHelpers().notify_all();
        m_ahead.forWorker().notify_one();
        if (isSplit) {
            scanChunk(buffer, index, 0, false);
        } else {
            readFile(reader, index, false);
        }
    }
}

} // namespace talvento
