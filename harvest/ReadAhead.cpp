#include "harvest/ReadAhead.h"

#include "harvest/FileHarvester.h"
#include "harvest/TNewThread.h"

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

namespace talvento {

namespace {

std::size_t bytesOf(const std::vector<std::uint64_t>& piece)
{
    return piece.capacity() * sizeof(std::uint64_t);
}

} // namespace

ReadAhead::ReadAhead(const std::vector<std::string>& files, std::size_t helpers)
    : m_files(files)
{
    // Each helper's read buffer comes off the budget; at least half of it stays for entries.
    constexpr std::size_t Buffer = SourceReader::PieceSize + ProxyScanner::Carry;
    helpers = std::min(helpers, MaxBytes / 2 / Buffer);
    // The worker's own file holds at most 8 bytes an entry of at least 9 characters, in vectors
    // that may be twice as large as their contents.
    m_budget = MaxBytes - (helpers + 1) * Buffer - 2 * WorkerFileMax;
    m_workerReader = std::make_unique<EntryReader>();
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

void ReadAhead::helperMain()
{
    runBelowNormalPriority();
    EntryReader reader;
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(m_mutex);
            m_forHelpers.wait(lock, [&] { return m_stop || m_inFlight.size() < MaxFilesAhead; });
            if (m_stop || m_head + m_inFlight.size() >= m_files.size()) {
                return;
            }
            index = m_head + m_inFlight.size();
            m_inFlight.emplace_back();
        }
        try {
            readFile(reader, index, false);
        } catch (const Stopped&) {
            return;
        }
    }
}

} // namespace talvento
