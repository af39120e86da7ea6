#pragma once

#include "harvest/HarvestRun.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace talvento {

// The queue between a run's worker (the producer) and the window's thread (the consumer).
//
// The consumer takes everything queued at once, as one batch, and says when the batch is done;
// a producer waits while `capacity` steps that take room are queued and not yet taken (so it is
// never more than a batch ahead), and may wait for a step of its own to be done. A step that only
// adds to a count the last step holds takes no room: it costs nothing to keep. The consumer is woken through
// `wake`, called under the queue's lock once per batch: with urgent set when a step must not
// wait for the next frame (once an urgent wake is on its way, nothing more is sent).
//
// detach() ends the queue for good: waiting producers wake, and every call of a producer from
// then on throws RunAborted; steps queued and not taken are dropped.
template <class Step>
class StepQueue
{
public:
    StepQueue(std::size_t capacity, std::function<void(bool urgent)> wake)
        : m_capacity(capacity)
        , m_wake(std::move(wake))
    {
    }

    // Producer: change(std::vector<Step>& queued) appends a step or adds to the last one; either
    // way it counts as one step, which takes `room` (a step that carries many things may take as
    // much room as they would one by one). Returns the step's ticket for wait().
    template <class Change>
    std::uint64_t push(Change&& change, bool urgent = false, std::size_t room = 1)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_detached || m_queuedSteps < m_capacity; });
        if (m_detached) {
            throw RunAborted();
        }
        change(m_queued);
        m_queuedSteps += room;
        ++m_pushed;
        if (!m_urgentWake && (urgent || !m_wakeSent)) {
            m_wakeSent = true;
            m_urgentWake = urgent;
            m_wake(urgent);
        }
        return m_pushed;
    }

    // Producer: waits until the step with this ticket is done.
    void wait(std::uint64_t ticket)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_detached || m_done >= ticket; });
        if (m_done < ticket) {
            throw RunAborted();
        }
    }

    // Consumer: everything queued, and how many steps it counts; a wake sent after this one
    // finds nothing.
    std::vector<Step> take(std::size_t& steps)
    {
        std::vector<Step> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_queued);
            m_queuedSteps = 0;
            steps = static_cast<std::size_t>(m_pushed - std::exchange(m_taken, m_pushed));
            m_wakeSent = false;
            m_urgentWake = false;
        }
        m_changed.notify_all();
        return batch;
    }

    // Consumer: the steps of a batch taken are done.
    void finished(std::size_t steps)
    {
        {
            std::lock_guard lock(m_mutex);
            m_done += steps;
        }
        m_changed.notify_all();
    }

    void detach()
    {
        {
            std::lock_guard lock(m_mutex);
            m_detached = true;
            m_queued.clear();
            m_queuedSteps = 0;
            m_taken = m_pushed;
        }
        m_changed.notify_all();
    }

private:
    const std::size_t m_capacity;
    const std::function<void(bool)> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Step> m_queued;
    std::size_t m_queuedSteps = 0;
    std::uint64_t m_pushed = 0;
    std::uint64_t m_taken = 0;
    std::uint64_t m_done = 0;
    bool m_wakeSent = false;
    bool m_urgentWake = false;
    bool m_detached = false;
};

} // namespace talvento
