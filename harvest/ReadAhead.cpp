#include "harvest/ReadAhead.h"

#include "harvest/ChunkScan.h"
#include "harvest/DecodedReader.h"
#include "harvest/EntryReader.h"
#include "harvest/HarvestRun.h"
#include "platform/File.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <system_error>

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

std::size_t bytesOf(const std::vector<std::uint64_t>& piece)
{
    return piece.capacity() * sizeof(std::uint64_t);
}

} // namespace

ReadAhead::ReadAhead(const std::vector<std::string>& files, std::size_t helpers, const RunOptions& options)
    : m_files(files)
    , m_options(options)
    , m_ahead(options.stop)
{
    // Each thread's read buffers come off the budget; at least half of it stays for entries.
    constexpr std::size_t Buffer = 2 * ChunkScan::BufferSize;
    helpers = std::min(helpers, MaxBytes / 2 / Buffer);
    // The worker's own file holds at most 8 bytes an entry of at least 9 characters, in vectors
    // that may be twice as large as their contents.
    m_budget = MaxBytes - (helpers + 1) * Buffer - 2 * WorkerFileMax;
    m_chunksAhead = 2 * (helpers + 1);
    if (options.pairs && helpers > 0) {
        m_pairHelpers = std::make_shared<PairHelpers>(helpers);
    }
    m_ahead.start(helpers, [this] { helperMain(); });
}

ReadAhead::~ReadAhead() = default;

std::error_code ReadAhead::cause(std::size_t index)
{
    const std::lock_guard lock(m_ahead.mutex);
    return index == m_head && !m_inFlight.empty() && !file(index).end.thrown() ? file(index).end.cause()
                                                                               : std::error_code();
}

ReadAhead::Next ReadAhead::next(std::size_t index, std::vector<std::uint64_t>& entries)
{
    std::unique_lock lock(m_ahead.mutex);
    recycle(entries);
    if (index != m_head) {
        // The worker has moved on from the last file, once it was done with it.
        assert(index == m_head + 1 && !m_inFlight.empty() && m_inFlight.front().ended
               && m_inFlight.front().pieces.empty());
        m_inFlight.pop_front();
        ++m_head;
        m_ahead.forHelpers.notify_all();
    }
    for (;;) {
        if (m_ahead.stopping) {
            throw RunAborted();
        }
        if (!m_inFlight.empty()) {
            File& current = file(index);
            if (!current.ended && current.joined < current.chunks.size()
                && current.chunks[current.joined].state == Chunk::State::Ready) {
                joinNext(lock, index, entries);
                return Next::Entries;
            }
            if (!current.pieces.empty()) {
                entries.swap(current.pieces.front());
                current.pieces.pop_front();
                release(bytesOf(entries));
                m_ahead.forHelpers.notify_all();
                return Next::Entries;
            }
            if (current.ended) {
                return current.end.cause() ? Next::Unreadable : Next::Done;
            }
        }
        if (!workInsteadOfWaiting(lock)) {
            m_ahead.forWorker.wait(lock);
        }
    }
}

void ReadAhead::joinNext(std::unique_lock<std::mutex>& lock, std::size_t index, std::vector<std::uint64_t>& entries)
{
    File& current = file(index);
    Chunk& chunk = current.chunks[current.joined];
    ChunkScan result = std::move(chunk.result);
    chunk.result = {};
    chunk.state = Chunk::State::Joined;
    assert(m_readyChunks > 0);
    --m_readyChunks;
    release(result.bytes());
    ++current.joined;
    const std::shared_ptr<Handle> handle = current.handle;
    const std::uint64_t lastEnd = current.lastEnd;
    m_ahead.forHelpers.notify_all();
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
        joined.lastEnd = result.lastEnd;
    }
    if (!result.ended.whole() || result.endsFile || joined.joined == joined.chunks.size()) {
        joined.ended = true;
        joined.end = result.ended;
        cut(joined);
    }
    entries.swap(result.entries);
}

bool ReadAhead::workInsteadOfWaiting(std::unique_lock<std::mutex>& lock)
{
    std::size_t chunkFile = 0;
    std::size_t chunk = 0;
    if (freeChunk(chunkFile, chunk)
        && (m_held <= m_budget || (chunkFile == m_head && chunk == file(chunkFile).joined))) {
        file(chunkFile).chunks[chunk].state = Chunk::State::Taken;
        lock.unlock();
        scanChunk(m_workerChunkBuffer, chunkFile, chunk, true);
        lock.lock();
        return true;
    }
    const std::size_t unbegun = m_head + m_inFlight.size();
    if (unbegun < m_files.size() && unbegun != m_tooLarge && m_inFlight.size() < MaxFilesAhead) {
        lock.unlock();
        // A file that cannot be looked at is read (and found unreadable) at once.
        const platform::Result<std::uint64_t> size = platform::fileSize(m_files[unbegun]);
        const bool small = !size || *size <= WorkerFileMax;
        lock.lock();
        if (unbegun == m_head + m_inFlight.size()) {
            if (!small) {
                m_tooLarge = unbegun;
                return true;
            }
            m_inFlight.emplace_back();
            lock.unlock();
            readFile(m_workerReader, unbegun, true);
            lock.lock();
        }
        return true;
    }
    return false;
}

void ReadAhead::put(std::size_t index, std::vector<std::uint64_t>& piece, bool byWorker)
{
    if (piece.empty()) {
        return;
    }
    std::unique_lock lock(m_ahead.mutex);
    const std::size_t bytes = bytesOf(piece);
    m_ahead.forHelpers.wait(lock, [&] {
        return m_ahead.stopping || byWorker || m_held + bytes <= m_budget
            || (index == m_head && file(index).pieces.empty());
    });
    if (m_ahead.stopping) {
        throw RunAborted();
    }
    m_held += bytes;
    // The budget holds but for the worker's own file, which it needs next.
    assert(byWorker || m_held <= m_budget || index == m_head);
    file(index).pieces.push_back(std::move(piece));
    piece = spare();
    lock.unlock();
    m_ahead.forWorker.notify_one();
}

void ReadAhead::readFile(std::unique_ptr<EntryReader>& reader, std::size_t index, bool byWorker)
{
    ReadEnd end;
    try {
        if (!reader) {
            reader = std::make_unique<EntryReader>(m_options.decode, m_options.pairs, m_pairHelpers);
        }
        end = ReadEnd(
            reader->read(m_files[index], [&](std::vector<std::uint64_t>& piece) { put(index, piece, byWorker); }));
    } catch (const RunAborted&) {
        throw;
    } catch (...) {
        // Told when the worker reaches this file, as the run would have met it there.
        end = ReadEnd(std::current_exception());
    }
    {
        const std::lock_guard lock(m_ahead.mutex);
        File& done = file(index);
        done.ended = true;
        done.end = end;
    }
    m_ahead.forWorker.notify_one();
}

void ReadAhead::recycle(std::vector<std::uint64_t>& used)
{
    const std::size_t bytes = bytesOf(used);
    if (bytes == 0 || m_spare.size() >= m_chunksAhead || m_held + bytes > m_budget) {
        return;
    }
    used.clear();
    m_spare.push_back(std::move(used));
    used = {};
    m_held += bytes;
}

void ReadAhead::release(std::size_t bytes)
{
    assert(bytes <= m_held);
    m_held -= bytes;
}

std::vector<std::uint64_t> ReadAhead::spare()
{
    if (m_spare.empty()) {
        return {};
    }
    std::vector<std::uint64_t> taken = std::move(m_spare.back());
    m_spare.pop_back();
    release(bytesOf(taken));
    return taken;
}

bool ReadAhead::chunksLeft() const
{
    for (const File& candidate : m_inFlight) {
        if (!candidate.ended) {
            for (std::size_t k = candidate.joined; k < candidate.chunks.size(); ++k) {
                if (candidate.chunks[k].state == Chunk::State::Free) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool ReadAhead::freeChunk(std::size_t& index, std::size_t& chunk)
{
    // Only a few chunks' results wait for the worker, so that they come back to vectors the
    // worker has done with: fresh memory, faulted in page by page, costs more than the scan once
    // the worker is what the run waits for. The worker's next chunk is always free to take.
    for (std::size_t i = 0; i < m_inFlight.size(); ++i) {
        File& candidate = m_inFlight[i];
        if (candidate.ended) {
            continue;
        }
        for (std::size_t k = candidate.joined; k < candidate.chunks.size(); ++k) {
            if (m_readyChunks >= m_chunksAhead && (i > 0 || k > candidate.joined)) {
                return false;
            }
            if (candidate.chunks[k].state == Chunk::State::Free) {
                index = m_head + i;
                chunk = k;
                return true;
            }
        }
    }
    return false;
}

void ReadAhead::cut(File& cutFile)
{
    for (Chunk& chunk : cutFile.chunks) {
        if (chunk.state == Chunk::State::Ready) {
            assert(m_readyChunks > 0);
            --m_readyChunks;
            release(chunk.result.bytes());
            chunk.result = {};
        }
        if (chunk.state != Chunk::State::Taken) {
            chunk.state = Chunk::State::Joined;
        }
    }
}

void ReadAhead::scanChunk(std::vector<char>& buffer, std::size_t index, std::size_t chunk, bool byWorker)
{
    std::shared_ptr<Handle> handle;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::size_t chunks = 0;
    ChunkScan result;
    {
        const std::lock_guard lock(m_ahead.mutex);
        // The file may have ended (a NUL byte, a failed read) and the worker moved past it since
        // the chunk was taken: then the file is gone, and nothing of the chunk is wanted.
        if (index < m_head || file(index).ended) {
            return;
        }
        const Chunk& taken = file(index).chunks[chunk];
        handle = file(index).handle;
        start = taken.start;
        end = taken.end;
        chunks = file(index).chunks.size();
        result.entries = spare();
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
    std::unique_lock lock(m_ahead.mutex);
    const std::size_t bytes = result.bytes();
    const auto dropped = [&] { return index < m_head || file(index).ended; };
    m_ahead.forHelpers.wait(lock, [&] {
        return m_ahead.stopping || byWorker || dropped() || m_held + bytes <= m_budget
            || (index == m_head && chunk == file(index).joined);
    });
    if (m_ahead.stopping) {
        throw RunAborted();
    }
    if (dropped()) {
        return;
    }
    Chunk& ready = file(index).chunks[chunk];
    ready.result = std::move(result);
    ready.state = Chunk::State::Ready;
    ++m_readyChunks;
    m_held += bytes;
    assert(byWorker || m_held <= m_budget || (index == m_head && chunk == file(index).joined));
    lock.unlock();
    m_ahead.forWorker.notify_one();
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
    const std::lock_guard lock(m_ahead.mutex);
    File& splitFile = file(index);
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
            std::unique_lock lock(m_ahead.mutex);
            std::size_t chunk = 0;
            bool haveChunk = false;
            m_ahead.forHelpers.wait(lock, [&] {
                haveChunk = !m_ahead.stopping && freeChunk(index, chunk);
                const bool allBegun = m_head + m_inFlight.size() >= m_files.size();
                // Chunks held back while the worker catches up are still to come: the helper waits
                // for them rather than end.
                return m_ahead.stopping || haveChunk || (!allBegun && m_inFlight.size() < MaxFilesAhead)
                    || (allBegun && m_splitting == 0 && !chunksLeft());
            });
            if (m_ahead.stopping) {
                return;
            }
            if (haveChunk) {
                file(index).chunks[chunk].state = Chunk::State::Taken;
                lock.unlock();
                try {
                    scanChunk(buffer, index, chunk, false);
                } catch (const RunAborted&) {
                    return;
                }
                continue;
            }
            if (m_head + m_inFlight.size() >= m_files.size()) {
                return;
            }
            index = m_head + m_inFlight.size();
            m_inFlight.emplace_back();
            ++m_splitting;
        }
        bool isSplit = false;
        try {
            isSplit = split(index);
        } catch (...) {
            // Read whole, where the failure meets it again.
        }
        {
            const std::lock_guard lock(m_ahead.mutex);
            --m_splitting;
        }
        m_ahead.forHelpers.notify_all();
        m_ahead.forWorker.notify_one();
        try {
            if (isSplit) {
                scanChunk(buffer, index, 0, false);
            } else {
                readFile(reader, index, false);
            }
        } catch (const RunAborted&) {
            return;
        }
    }
}

} // namespace talvento
