#pragma once

#include "platform/Lock.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace talvento {

// What a read-ahead of a run shares with its helpers: one lock, a condition the worker waits on and
// one the helpers wait on, and the flag that stops them all, set once the run's token asks for it or
// when this goes. The helpers run below normal priority, enrolled with RunOwner, and are joined
// here; so an owner declares this last, for its helpers to end before its other members go.
class AheadThreads
{
public:
    explicit AheadThreads(std::stop_token stop);
    ~AheadThreads();
    AheadThreads(const AheadThreads&) = delete;
    AheadThreads& operator=(const AheadThreads&) = delete;

    // Starts up to count helpers, each running body until it returns or throws RunAborted; a thread
    // that cannot be created is done without, so helpers() may be fewer, even 0.
    void start(std::size_t count, const std::function<void()>& body);
    std::size_t helpers() const { return m_threads.size(); }

    platform::Mutex mutex;
    platform::ConditionVariable forWorker;
    platform::ConditionVariable forHelpers;
    // Under the lock: the threads are to end; whoever waits on either condition checks it.
    bool stopping = false;

private:
    // Sets stopping and wakes every thread that waits; called without the lock.
    void stop();

    std::vector<std::thread> m_threads;
    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
};

} // namespace talvento
