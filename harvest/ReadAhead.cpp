#include "harvest/ReadAhead.h"

#include "harvest/EntryReader.h"
#include "harvest/TNewThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace talvento {

struct ReadAhead::Handle
{
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Chunk k holds the colons in [start, end) of the file (the last chunk's end is open). It is
// scanned speculatively, as if no match ended after start - LookBehind, for no match of a colon at
// or after start can begin before that. The sequential scan differs only in where the previous
// chunk's last match really ended, E. The scan's state between matches is the end of the last
// match alone (the next colon that can match lies past it), so:
// - if the first speculative match begins at or after E, no position in [E, it) begins a match
//   either, and everything agrees from there on;
// - otherwise the chunk's head is scanned again from E, until a match of the rescan has the same
//   bounds as a speculative one: from there both go on from the same state and the speculative
//   rest is taken. The head holds the chunk's first HeadKeep bytes, so no read is needed; only
//   when the two never meet inside it (a long chain of digits, dots and colons) is the chunk read
//   and scanned again from E.
struct ReadAhead::ChunkResult
{
    struct Edge
    {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        // Valid entries before this match.
        std::size_t before = 0;
    };
    static constexpr std::size_t HeadKeep = 4096;

    std::vector<std::uint64_t> entries;
    // The speculative matches that begin inside the head.
    std::vector<Edge> edges;
    // The chunk's text from base, at most HeadKeep bytes.
    std::string head;
    std::uint64_t base = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Where the chunk's scanned text stops: at its limit (end + LookAhead) or where the file's
    // text ended.
    std::uint64_t textEnd = 0;
    std::uint64_t lastEnd = 0;
    bool any = false;
    // The file's text ends in this chunk: later chunks are not joined.
    bool endsFile = false;
    bool ok = true;
    std::exception_ptr error;

    std::size_t bytes() const
    {
        return entries.capacity() * sizeof(std::uint64_t) + edges.capacity() * sizeof(Edge) + head.capacity();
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
    ChunkResult result;
};

namespace {

std::size_t bytesOf(const std::vector<std::uint64_t>& piece)
{
    return piece.capacity() * sizeof(std::uint64_t);
}

constexpr std::size_t ChunkBuffer = SourceReader::PieceSize + ProxyScanner::Carry;

// Reads [start - LookBehind, end + LookAhead) of fd with pread (to the file's end when end is
// open), scanning the colons in [start, end) from searchFrom on, as MatchStream does a whole file.
void scanRange(int fd, std::uint64_t start, std::uint64_t end, std::uint64_t searchFrom, std::vector<char>& buffer,
               ReadAhead::ChunkResult& out)
{
    constexpr std::size_t LookBehind = ProxyScanner::LookBehind;
    constexpr std::size_t LookAhead = ProxyScanner::LookAhead;
    out.start = start;
    out.end = end;
    out.base = start > LookBehind ? start - LookBehind : 0;
    const std::uint64_t readTo = end == UINT64_MAX ? UINT64_MAX : end + LookAhead;
    const std::uint64_t headLimit = out.base + ReadAhead::ChunkResult::HeadKeep;
    buffer.resize(ChunkBuffer);
    char* const piece = buffer.data() + ProxyScanner::Carry;
    std::uint64_t colonFrom = start;
    std::uint64_t from = std::max(searchFrom, out.base);
    std::uint64_t pos = out.base;
    std::size_t keep = 0;
    bool textEnded = false;
    const auto scanText = [&](std::uint64_t textAbs, std::size_t size, std::uint64_t colonTo) {
        if (colonTo <= colonFrom) {
            return;
        }
        const std::string_view text(piece - keep, size);
        from = textAbs
            + ProxyScanner::scan(text, static_cast<std::size_t>(colonFrom - textAbs),
                                 static_cast<std::size_t>(colonTo - textAbs),
                                 static_cast<std::size_t>(std::max(from, textAbs) - textAbs), [&](const Candidate& c) {
                                     const std::uint64_t begin = textAbs + c.begin;
                                     if (begin < headLimit) {
                                         out.edges.push_back({begin, textAbs + c.end, out.entries.size()});
                                     }
                                     if (c.valid) {
                                         out.entries.push_back(c.entry);
                                     }
                                     out.lastEnd = textAbs + c.end;
                                     out.any = true;
                                 });
        colonFrom = colonTo;
    };
    for (;;) {
        const std::uint64_t want = std::min<std::uint64_t>(SourceReader::PieceSize, readTo - pos);
        if (want == 0) {
            break;
        }
        const ssize_t got = ::pread(fd, piece, static_cast<std::size_t>(want), static_cast<off_t>(pos));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.ok = false;
            textEnded = true;
            break;
        }
        if (got == 0) {
            textEnded = true;
            break;
        }
        auto length = static_cast<std::size_t>(got);
        const void* nul = std::memchr(piece, '\0', length);
        if (nul != nullptr) {
            length = static_cast<std::size_t>(static_cast<const char*>(nul) - piece);
        }
        if (pos - out.base < ReadAhead::ChunkResult::HeadKeep) {
            out.head.append(piece,
                            std::min<std::size_t>(
                                length, ReadAhead::ChunkResult::HeadKeep - static_cast<std::size_t>(pos - out.base)));
        }
        const std::uint64_t textAbs = pos - keep;
        const std::size_t size = keep + length;
        pos += length;
        if (nul != nullptr) {
            // The text ends here; what is left is scanned below.
            keep = size - length;
            scanText(textAbs, size, std::min(end, pos));
            out.textEnd = pos;
            out.endsFile = pos <= end || end == UINT64_MAX;
            return;
        }
        const std::uint64_t textEndAbs = textAbs + size;
        const std::uint64_t colonTo
            = std::min(end, textEndAbs > textAbs + LookAhead ? textEndAbs - LookAhead : textAbs);
        scanText(textAbs, size, colonTo);
        // Keep what a later colon may look back on, with the tail not yet searched for colons.
        constexpr std::size_t Back = ProxyScanner::Carry - LookAhead - 1;
        const std::uint64_t keepFrom = std::max(textAbs, colonTo > textAbs + Back ? colonTo - Back : textAbs);
        const std::size_t newKeep = static_cast<std::size_t>(textEndAbs - keepFrom);
        std::memmove(piece - newKeep, piece - keep + (keepFrom - textAbs), newKeep);
        keep = newKeep;
    }
    const std::uint64_t textAbs = pos - keep;
    scanText(textAbs, keep, std::min(end, pos));
    out.textEnd = pos;
    out.endsFile = textEnded && (pos <= end || end == UINT64_MAX || !out.ok);
}

// Joins a chunk scanned speculatively onto what went before, whose last match ended at lastEnd:
// leaves the chunk's entries as the sequential scan gives them (see ChunkResult); false when the
// head could not settle it and the chunk must be scanned again from lastEnd.
bool join(ReadAhead::ChunkResult& chunk, std::uint64_t lastEnd)
{
    if (chunk.edges.empty() || chunk.edges.front().begin >= lastEnd) {
        return true;
    }
    constexpr std::size_t LookAhead = ProxyScanner::LookAhead;
    const std::uint64_t base = chunk.base;
    const std::uint64_t headEnd = base + chunk.head.size();
    const bool whole = headEnd >= chunk.textEnd;
    const std::uint64_t colonTo = whole ? std::min(chunk.end, headEnd) : std::min(chunk.end, headEnd - LookAhead);
    std::vector<Candidate> again;
    const std::string_view text(chunk.head);
    ProxyScanner::scan(text, static_cast<std::size_t>(chunk.start - base), static_cast<std::size_t>(colonTo - base),
                       static_cast<std::size_t>(lastEnd - base), [&](const Candidate& c) { again.push_back(c); });
    std::vector<std::uint64_t> entries;
    std::size_t edge = 0;
    for (const Candidate& c : again) {
        const std::uint64_t begin = base + c.begin;
        const std::uint64_t end = base + c.end;
        while (edge < chunk.edges.size() && chunk.edges[edge].end < end) {
            ++edge;
        }
        if (edge < chunk.edges.size() && chunk.edges[edge].end == end && chunk.edges[edge].begin == begin) {
            // The scans meet: the speculative rest, and its last end, stand.
            const auto from = static_cast<std::ptrdiff_t>(chunk.edges[edge].before);
            entries.insert(entries.end(), chunk.entries.begin() + from, chunk.entries.end());
            chunk.entries.swap(entries);
            return true;
        }
        if (c.valid) {
            entries.push_back(c.entry);
        }
    }
    if (!whole) {
        return false;
    }
    chunk.entries.swap(entries);
    chunk.any = !again.empty();
    chunk.lastEnd = chunk.any ? base + again.back().end : 0;
    return true;
}

} // namespace

ReadAhead::ReadAhead(const std::vector<std::string>& files, std::size_t helpers)
    : m_files(files)
{
    // Each thread's read buffers come off the budget; at least half of it stays for entries.
    constexpr std::size_t Buffer = 2 * ChunkBuffer;
    helpers = std::min(helpers, MaxBytes / 2 / Buffer);
    // The worker's own file holds at most 8 bytes an entry of at least 9 characters, in vectors
    // that may be twice as large as their contents.
    m_budget = MaxBytes - (helpers + 1) * Buffer - 2 * WorkerFileMax;
    m_workerReader = std::make_unique<EntryReader>();
    m_workerChunkBuffer.resize(ChunkBuffer);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            m_threads.emplace_back(&ReadAhead::helperMain, this);
        } catch (const std::system_error&) {
            break;
        }
    }
}

ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_forHelpers.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

ReadAhead::Next ReadAhead::next(std::size_t index, std::vector<std::uint64_t>& entries)
{
    std::unique_lock lock(m_mutex);
    if (index != m_head) {
        // The worker has moved on from the last file.
        m_inFlight.pop_front();
        ++m_head;
        m_forHelpers.notify_all();
    }
    for (;;) {
        if (!m_inFlight.empty()) {
            File& current = file(index);
            if (!current.ended && current.joined < current.chunks.size()
                && current.chunks[current.joined].state == Chunk::State::Ready) {
                Chunk& chunk = current.chunks[current.joined];
                ChunkResult result = std::move(chunk.result);
                chunk.result = {};
                chunk.state = Chunk::State::Joined;
                m_held -= result.bytes();
                ++current.joined;
                const std::shared_ptr<Handle> handle = current.handle;
                const std::uint64_t lastEnd = current.lastEnd;
                m_forHelpers.notify_all();
                lock.unlock();
                if (!result.error) {
                    try {
                        if (!join(result, lastEnd)) {
                            const std::uint64_t start = result.start;
                            const std::uint64_t end = result.end;
                            result = {};
                            scanRange(handle->fd, start, end, lastEnd, m_workerChunkBuffer, result);
                        }
                    } catch (...) {
                        result.error = std::current_exception();
                    }
                }
                lock.lock();
                File& joined = file(index);
                if (result.any) {
                    joined.lastEnd = result.lastEnd;
                }
                if (result.error || result.endsFile || joined.joined == joined.chunks.size()) {
                    joined.ended = true;
                    joined.ok = result.ok;
                    joined.error = result.error;
                    cut(joined);
                }
                entries.swap(result.entries);
                return Next::Entries;
            }
            if (!current.pieces.empty()) {
                entries.swap(current.pieces.front());
                current.pieces.pop_front();
                m_held -= bytesOf(entries);
                m_forHelpers.notify_all();
                return Next::Entries;
            }
            if (current.ended) {
                if (current.error) {
                    std::rethrow_exception(current.error);
                }
                return current.ok ? Next::Done : Next::Unreadable;
            }
        }
        std::size_t chunkFile = 0;
        std::size_t chunk = 0;
        if (freeChunk(chunkFile, chunk)
            && (m_held <= m_budget || (chunkFile == m_head && chunk == file(chunkFile).joined))) {
            file(chunkFile).chunks[chunk].state = Chunk::State::Taken;
            lock.unlock();
            scanChunk(m_workerChunkBuffer, chunkFile, chunk, true);
            lock.lock();
            continue;
        }
        const std::size_t unbegun = m_head + m_inFlight.size();
        if (unbegun < m_files.size() && unbegun != m_tooLarge && m_inFlight.size() < MaxFilesAhead) {
            lock.unlock();
            struct stat info
            {
            };
            // A file that cannot be looked at is read (and found unreadable) at once.
            const bool small = ::stat(m_files[unbegun].c_str(), &info) != 0
                || static_cast<std::uintmax_t>(info.st_size) <= WorkerFileMax;
            lock.lock();
            if (unbegun == m_head + m_inFlight.size()) {
                if (!small) {
                    m_tooLarge = unbegun;
                    continue;
                }
                m_inFlight.emplace_back();
                lock.unlock();
                readFile(*m_workerReader, unbegun, true);
                lock.lock();
            }
            continue;
        }
        m_forWorker.wait(lock);
    }
}

void ReadAhead::put(std::size_t index, std::vector<std::uint64_t>& piece, bool byWorker)
{
    if (piece.empty()) {
        return;
    }
    std::unique_lock lock(m_mutex);
    const std::size_t bytes = bytesOf(piece);
    m_forHelpers.wait(lock, [&] {
        return m_stop || byWorker || m_held + bytes <= m_budget || (index == m_head && file(index).pieces.empty());
    });
    if (m_stop) {
        throw Stopped();
    }
    m_held += bytes;
    file(index).pieces.push_back(std::move(piece));
    piece = {};
    lock.unlock();
    m_forWorker.notify_one();
}

void ReadAhead::readFile(EntryReader& reader, std::size_t index, bool byWorker)
{
    bool ok = false;
    std::exception_ptr error;
    try {
        ok = reader.read(m_files[index], [&](std::vector<std::uint64_t>& piece) { put(index, piece, byWorker); });
    } catch (const Stopped&) {
        throw;
    } catch (...) {
        // Told when the worker reaches this file, as the run would have met it there.
        error = std::current_exception();
    }
    {
        const std::lock_guard lock(m_mutex);
        File& done = file(index);
        done.ended = true;
        done.ok = ok;
        done.error = error;
    }
    m_forWorker.notify_one();
}

bool ReadAhead::freeChunk(std::size_t& index, std::size_t& chunk)
{
    for (std::size_t i = 0; i < m_inFlight.size(); ++i) {
        File& candidate = m_inFlight[i];
        if (candidate.ended) {
            continue;
        }
        for (std::size_t k = candidate.joined; k < candidate.chunks.size(); ++k) {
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
            m_held -= chunk.result.bytes();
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
    {
        const std::lock_guard lock(m_mutex);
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
    }
    if (beforeChunk) {
        beforeChunk(chunk, chunks);
    }
    ChunkResult result;
    try {
        scanRange(handle->fd, start, end, 0, buffer, result);
    } catch (...) {
        result = {};
        result.start = start;
        result.end = end;
        result.error = std::current_exception();
    }
    if (afterChunk) {
        afterChunk(chunk, chunks);
    }
    std::unique_lock lock(m_mutex);
    const std::size_t bytes = result.bytes();
    const auto dropped = [&] { return index < m_head || file(index).ended; };
    m_forHelpers.wait(lock, [&] {
        return m_stop || byWorker || dropped() || m_held + bytes <= m_budget
            || (index == m_head && chunk == file(index).joined);
    });
    if (m_stop) {
        throw Stopped();
    }
    if (dropped()) {
        return;
    }
    Chunk& ready = file(index).chunks[chunk];
    ready.result = std::move(result);
    ready.state = Chunk::State::Ready;
    m_held += bytes;
    lock.unlock();
    m_forWorker.notify_one();
}

bool ReadAhead::split(std::size_t index)
{
    struct stat info
    {
    };
    // Most files are small: a stat settles it without opening them twice.
    if (::stat(m_files[index].c_str(), &info) != 0 || static_cast<std::uintmax_t>(info.st_size) < splitMin) {
        return false;
    }
    auto handle = std::make_shared<Handle>();
    handle->fd = ::open(m_files[index].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (handle->fd < 0 || ::fstat(handle->fd, &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<std::uintmax_t>(info.st_size) < splitMin) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t step = std::max<std::uint64_t>(chunkSize, 1);
    const std::uint64_t count = std::max<std::uint64_t>(1, size / step);
    std::vector<Chunk> chunks(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        chunks[k].start = k * step;
        // The last chunk reads on to the end, also of a file that grows.
        chunks[k].end = k + 1 == chunks.size() ? UINT64_MAX : (k + 1) * step;
    }
    const std::lock_guard lock(m_mutex);
    File& splitFile = file(index);
    splitFile.handle = std::move(handle);
    splitFile.chunks = std::move(chunks);
    splitFile.chunks.front().state = Chunk::State::Taken;
    return true;
}

void ReadAhead::helperMain()
{
    runBelowNormalPriority();
    EntryReader reader;
    std::vector<char> buffer(ChunkBuffer);
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(m_mutex);
            std::size_t chunk = 0;
            bool haveChunk = false;
            m_forHelpers.wait(lock, [&] {
                haveChunk = !m_stop && freeChunk(index, chunk);
                const bool allBegun = m_head + m_inFlight.size() >= m_files.size();
                return m_stop || haveChunk || (!allBegun && m_inFlight.size() < MaxFilesAhead)
                    || (allBegun && m_splitting == 0);
            });
            if (m_stop) {
                return;
            }
            if (haveChunk) {
                file(index).chunks[chunk].state = Chunk::State::Taken;
                lock.unlock();
                try {
                    scanChunk(buffer, index, chunk, false);
                } catch (const Stopped&) {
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
            const std::lock_guard lock(m_mutex);
            --m_splitting;
        }
        m_forHelpers.notify_all();
        m_forWorker.notify_one();
        try {
            if (isSplit) {
                scanChunk(buffer, index, 0, false);
            } else {
                readFile(reader, index, false);
            }
        } catch (const Stopped&) {
            return;
        }
    }
}

} // namespace talvento
