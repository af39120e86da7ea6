#pragma once

#include "harvest/AheadThreads.h"
#include "harvest/ReadEnd.h"
#include "harvest/RunAborted.h"
#include "platform/Lock.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <utility>
#include <variant>
#include <vector>

namespace talvento {

inline std::size_t bytesOf(const std::vector<std::uint64_t>& piece)
{
    return piece.capacity() * sizeof(std::uint64_t);
}

enum class AheadNext
{
    Entries, // the next piece of the job, in its order
    Done, // the job has been done whole, or there is no such job and none will come
    Unreadable, // the job was cut short; all it gave has been taken
};

// The one ordered read-ahead of a run. The run plans its jobs (a file, a batch of box lines);
// helpers and the worker begin them in order and do them, each handing over its pieces, and the
// worker takes the pieces strictly in job order, job by job. At most maxAhead jobs are begun and
// not yet left by the worker, and the bytes of the pieces held stay within the budget but for the
// worker's own job, so the worker never waits on a helper that waits on it. A failure met doing a
// job is carried to the worker where it takes that job's end; a stop through the run's token makes
// every wait here throw RunAborted.
//
// Piece is what a job hands over (bytesOf(piece) counts its memory); Extra is what a planner keeps
// with each job. The lock is the planner's too: members said to be under the lock need it held.
template <class Piece, class Extra = std::monostate>
class OrderedAhead
{
public:
    struct Job
    {
        std::deque<Piece> pieces;
        bool ended = false;
        ReadEnd end;
        Extra extra;
    };
    // What the worker did rather than wait, when its job had nothing for it: Nothing when nothing
    // is left to begin either.
    enum class Otherwise
    {
        Worked,
        Wait,
        Nothing,
    };

    OrderedAhead(std::stop_token stop, std::size_t maxAhead, std::size_t budget, std::size_t maxSpare)
        : m_maxAhead(maxAhead)
        , m_budget(budget)
        , m_maxSpare(maxSpare)
        , m_threads(std::move(stop))
    {
    }

    void start(std::size_t helpers, const std::function<void()>& body) { m_threads.start(helpers, body); }
    std::size_t helpers() const { return m_threads.helpers(); }
    platform::Mutex& mutex() { return m_threads.mutex; }
    platform::ConditionVariable& forWorker() { return m_threads.forWorker; }
    platform::ConditionVariable& forHelpers() { return m_threads.forHelpers; }

    // Under the lock, all of these.
    bool stopping() const { return m_threads.stopping; }
    // Jobs [head(), begun()) are in flight; head() is the worker's.
    std::size_t head() const { return m_head; }
    std::size_t begun() const { return m_head + m_inFlight.size(); }
    std::deque<Job>& inFlight() { return m_inFlight; }
    Job& job(std::size_t index)
    {
        assert(index >= m_head && index - m_head < m_inFlight.size() && "a job in flight");
        return m_inFlight[index - m_head];
    }
    // A job that the worker has left, or that a restart dropped: nothing of it is wanted.
    bool gone(std::size_t index) const { return index < m_head; }
    bool mayBegin() const { return m_inFlight.size() < m_maxAhead; }
    // Begins job begun(), whoever is to do it.
    std::size_t begin()
    {
        assert(mayBegin() && "no more jobs in flight than the depth");
        m_inFlight.emplace_back();
        return begun() - 1;
    }
    // Drops every job in flight: the next one begun is the worker's.
    void restart()
    {
        for (Job& dropped : m_inFlight) {
            for (Piece& piece : dropped.pieces) {
                release(bytesOf(piece));
                recycle(piece);
            }
        }
        m_head = begun();
        m_inFlight.clear();
        m_threads.forHelpers.notify_all();
    }
    bool withinBudget(std::size_t bytes) const { return m_held + bytes <= m_budget; }
    // The memory count: bytes held by pieces, results and spare pieces.
    void hold(std::size_t bytes) { m_held += bytes; }
    void release(std::size_t bytes)
    {
        assert(bytes <= m_held && "bytes held are given back once");
        m_held -= bytes;
    }
    // Keeps a piece the worker has done with for a later one, so that each does not grow (and fault
    // in) fresh memory; and takes one back, or an empty one.
    void recycle(Piece& used)
    {
        const std::size_t bytes = bytesOf(used);
        if (bytes == 0 || m_spare.size() >= m_maxSpare || !withinBudget(bytes)) {
            return;
        }
        used.clear();
        m_spare.push_back(std::move(used));
        used = {};
        hold(bytes);
    }
    Piece spare()
    {
        if (m_spare.empty()) {
            return {};
        }
        Piece taken = std::move(m_spare.back());
        m_spare.pop_back();
        release(bytesOf(taken));
        return taken;
    }

    // Under the lock: waits until room() or dropped(), unless byWorker (the worker never waits on
    // itself); false when what was to be held has been dropped. Throws RunAborted.
    template <class Dropped, class Room>
    bool waitForRoom(std::unique_lock<platform::Mutex>& lock, bool byWorker, Dropped&& dropped, Room&& room)
    {
        m_threads.forHelpers.wait(lock, [&] { return m_threads.stopping || byWorker || dropped() || room(); });
        throwIfStopping();
        assert((dropped() || byWorker || room()) && "the budget holds but for what the worker needs next");
        return !dropped();
    }
    // Hands a piece of job index to the worker, waiting for room unless the worker itself did it;
    // with last, the job ends whole with it. piece is left with a spare one. Throws RunAborted.
    void put(std::size_t index, Piece& piece, bool byWorker, bool last = false)
    {
        std::unique_lock lock(m_threads.mutex);
        const std::size_t bytes = bytesOf(piece);
        // Beyond the budget, the worker's own job when it has taken all of it so far: it needs it next.
        const auto room = [&] { return withinBudget(bytes) || (index == m_head && m_inFlight.front().pieces.empty()); };
        const auto dropped = [&] { return gone(index); };
        if (!waitForRoom(lock, byWorker, dropped, room)) {
            recycle(piece);
            return;
        }
        Job& into = job(index);
        assert(!into.ended && "nothing comes after a job's end");
        hold(bytes);
        into.pieces.push_back(std::move(piece));
        into.ended = last;
        piece = spare();
        lock.unlock();
        m_threads.forWorker.notify_one();
    }
    // Ends job index, as end says; a job dropped meanwhile is left alone.
    void end(std::size_t index, ReadEnd end)
    {
        {
            const std::lock_guard lock(m_threads.mutex);
            if (gone(index)) {
                return;
            }
            Job& done = job(index);
            assert(!done.ended && "a job ends once");
            done.ended = true;
            done.end = std::move(end);
        }
        m_threads.forWorker.notify_one();
    }

    // The worker's side: the next piece of job index into into, waiting for it. Jobs are taken in
    // order: index is the job of the last call, or the one after it once that job has ended and
    // all of it has been taken. ready(lock, index, into) hands over what the planner holds for the job before its
    // pieces; otherwise(lock) works rather than wait. Both are called with the lock held and may
    // let go of it meanwhile. A failure carried by the job is thrown here.
    template <class Ready, class Instead>
    AheadNext next(std::size_t index, Piece& into, Ready&& ready, Instead&& otherwise)
    {
        std::unique_lock lock(m_threads.mutex);
        recycle(into);
        if (index != m_head) {
            assert(index == m_head + 1 && !m_inFlight.empty() && m_inFlight.front().ended
                   && m_inFlight.front().pieces.empty() && "the worker leaves a job only once done with it");
            m_inFlight.pop_front();
            ++m_head;
            m_threads.forHelpers.notify_all();
        }
        for (;;) {
            throwIfStopping();
            if (index < begun()) {
                Job& current = job(index);
                if (ready(lock, index, into)) {
                    return AheadNext::Entries;
                }
                if (!current.pieces.empty()) {
                    into.swap(current.pieces.front());
                    current.pieces.pop_front();
                    release(bytesOf(into));
                    m_threads.forHelpers.notify_all();
                    return AheadNext::Entries;
                }
                if (current.ended) {
                    return current.end.cause() ? AheadNext::Unreadable : AheadNext::Done;
                }
            }
            const Otherwise instead = otherwise(lock);
            if (instead == Otherwise::Nothing && index >= begun()) {
                return AheadNext::Done;
            }
            if (instead != Otherwise::Worked) {
                m_threads.forWorker.wait(lock);
            }
        }
    }

private:
    void throwIfStopping() const
    {
        if (m_threads.stopping) {
            throw RunAborted();
        }
    }

    const std::size_t m_maxAhead;
    const std::size_t m_budget;
    const std::size_t m_maxSpare;
    std::deque<Job> m_inFlight;
    std::size_t m_head = 0;
    std::size_t m_held = 0;
    std::vector<Piece> m_spare;
    // Last, so that the helpers end before the rest goes.
    AheadThreads m_threads;
};

} // namespace talvento
