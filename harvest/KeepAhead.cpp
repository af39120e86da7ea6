#include "harvest/KeepAhead.h"

#include "harvest/ProxyEntry.h"
#include "harvest/SourceFiles.h"
#include "platform/File.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace talvento {

namespace {

// How much is read at a time while looking for the break that ends a piece: a line is short.
constexpr std::size_t BreakBlock = std::size_t {4} << 10;
// How much of a piece is read at a time: scanned while it is still in the cache.
constexpr std::size_t WholeBlock = std::size_t {128} << 10;

// Where the piece that the offset cuts begins: just after the first CR, LF or NUL at or after it
// and before limit (UINT64_MAX: none there, or none before the file's end). On a failed read,
// where it failed.
std::error_code pieceEdge(const platform::File& file, std::uint64_t offset, std::uint64_t limit, char* block,
                          std::uint64_t& at)
{
    for (;;) {
        if (offset >= limit) {
            at = UINT64_MAX;
            return {};
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(BreakBlock, limit - offset));
        const platform::Result<std::size_t> got = file.readAt(block, want, offset);
        if (!got) {
            at = offset;
            return got.error();
        }
        if (*got == 0) {
            at = UINT64_MAX;
            return {};
        }
        for (std::size_t i = 0; i < *got; ++i) {
            if (block[i] == '\n' || block[i] == '\r' || block[i] == '\0') {
                at = offset + i + 1;
                return {};
            }
        }
        offset += *got;
    }
}

} // namespace

KeepAhead::KeepAhead(const std::vector<std::string>& files, std::size_t helpers, const RunOptions& options)
    : m_files(files)
    , m_options(options)
    , m_maxAhead(2 * helpers + 2)
    , m_threads(options.stop)
{
    m_threads.start(helpers, [this] { helperBody(); });
}

bool KeepAhead::plan()
{
    if (m_jobs.size() >= m_maxAhead) {
        return false;
    }
    if (m_nextPiece == m_filePieces) {
        if (m_nextFile == m_files.size()) {
            return false;
        }
        // A file that cannot be looked at is one job, which meets its failure as the worker would.
        const platform::Result<std::uint64_t> size = platform::fileSize(m_files[m_nextFile]);
        const std::uint64_t step = std::max<std::uint64_t>(m_options.chunkSize, 1);
        m_filePieces = size && *size >= m_options.splitMin
            ? static_cast<std::size_t>(std::max<std::uint64_t>(1, *size / step))
            : 1;
        m_nextPiece = 0;
        ++m_nextFile;
    }
    m_jobs.push_back(Job {m_nextFile - 1, m_nextPiece++, m_filePieces, {}});
    return true;
}

void KeepAhead::helperBody()
{
    std::vector<char> text;
    std::unique_lock lock(m_threads.mutex);
    while (!m_threads.stopping) {
        if (m_begun < m_jobs.size() || plan()) {
            // A deque's elements stay in place while others are added or the front one goes.
            Job& job = m_jobs[m_begun++];
            if (!m_spare.empty()) {
                job.result = std::move(m_spare.back());
                m_spare.pop_back();
            }
            lock.unlock();
            try {
                run(job, text);
            } catch (...) {
                job.result.error = std::current_exception();
            }
            lock.lock();
            job.result.done = true;
            m_threads.forWorker.notify_one();
            continue;
        }
        if (m_nextFile == m_files.size() && m_nextPiece == m_filePieces) {
            return;
        }
        m_threads.forHelpers.wait(lock);
    }
}

bool KeepAhead::next(Piece& piece)
{
    std::unique_lock lock(m_threads.mutex);
    if (piece.kept.records().capacity() > 0 && m_spare.size() < m_maxAhead) {
        Piece spare;
        spare.kept = std::move(piece.kept);
        spare.kept.clear();
        m_spare.push_back(std::move(spare));
    }
    for (;;) {
        if (m_threads.stopping) {
            return false;
        }
        if (!m_jobs.empty() && m_jobs.front().result.done) {
            piece = std::move(m_jobs.front().result);
            m_jobs.pop_front();
            --m_begun;
            lock.unlock();
            m_threads.forHelpers.notify_all();
            if (piece.error) {
                std::rethrow_exception(piece.error);
            }
            return true;
        }
        if (m_jobs.empty() && m_nextFile == m_files.size() && m_nextPiece == m_filePieces) {
            return false;
        }
        m_threads.forWorker.wait(lock);
    }
}

void KeepAhead::run(Job& job, std::vector<char>& text) const
{
    Piece& out = job.result;
    out.file = job.file;
    platform::Result<platform::File> file = platform::File::openDiskFile(m_files[job.file]);
    if (!file) {
        out.cause = file.error();
        out.ended = true;
        return;
    }
    const std::uint64_t step = std::max<std::uint64_t>(m_options.chunkSize, 1);
    if (text.empty()) {
        // Room for the longest piece read whole, given once.
        text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(2 * step, std::size_t {64} << 20)) + WholeBlock);
    }
    text.resize(std::max(text.size(), BreakBlock));
    std::uint64_t begin = 0;
    if (job.piece > 0) {
        // A break at or after the next cut's offset begins the next piece too: this one is then
        // empty, and a line longer than many pieces is read by the one piece it begins in alone.
        const std::uint64_t limit = job.piece + 1 < job.pieces ? (job.piece + 1) * step - 1 : UINT64_MAX;
        out.cause = pieceEdge(*file, job.piece * step - 1, limit, text.data(), begin);
        if (out.cause) {
            out.ended = true;
            return;
        }
        if (begin == UINT64_MAX) {
            return;
        }
    }
    std::uint64_t end = UINT64_MAX;
    if (job.piece + 1 < job.pieces) {
        // A failure past the piece is met where it is: what comes before it is still read.
        out.cause = pieceEdge(*file, (job.piece + 1) * step - 1, UINT64_MAX, text.data(), end);
        out.ended = static_cast<bool>(out.cause);
    }
    if (begin >= end) {
        return;
    }

    KeepScanner scanner([&out](ProxyEntry entry, const KeptForm& form) { out.kept.add(entry, form); });
    // The piece is read whole into text and scanned in place, without the scanner's copy, up to
    // twice a chunk (most pieces are a chunk and a line); a longer one, cut inside a line that
    // goes on and on, is handed to the scanner a block at a time, as the reader does. As in the
    // reader, the text ends at its first NUL byte, and what was read before a failure counts.
    const std::uint64_t limit = end == UINT64_MAX ? UINT64_MAX : end - begin;
    const std::uint64_t wholeUpTo = 2 * step;
    std::size_t filled = 0;
    bool streaming = false;
    bool atNul = false;
    std::error_code failed;
    for (std::uint64_t done = 0, at = begin; done < limit;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(WholeBlock, limit - done));
        text.resize(std::max(text.size(), filled + want));
        char* const into = text.data() + filled;
        const platform::Result<std::size_t> got = file->readAt(into, want, at);
        if (!got) {
            failed = got.error();
            break;
        }
        if (*got == 0) {
            break;
        }
        at += *got;
        const char* nul = simd::findByte(into, *got, '\0');
        const std::size_t length = nul != nullptr ? static_cast<std::size_t>(nul - into) : *got;
        filled += length;
        done += length;
        if (nul != nullptr) {
            atNul = true;
            break;
        }
        if (streaming) {
            scanner.feed(std::string_view(text.data(), filled));
            filled = 0;
        } else if (filled > wholeUpTo) {
            // The scanner's own text starts as this one, so it goes on where the scan in place is.
            scanner.feed(std::string_view(text.data(), filled));
            filled = 0;
            streaming = true;
        } else {
            scanner.scanGrowing(std::string_view(text.data(), filled));
        }
    }
    if (streaming) {
        scanner.feed(std::string_view(text.data(), filled));
        scanner.finish();
    } else {
        scanner.finishGrowing(std::string_view(text.data(), filled));
    }
    if (failed) {
        out.cause = failed;
    }
    out.ended = out.ended || atNul || failed;
}

} // namespace talvento
