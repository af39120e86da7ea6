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

    // Starts up to count helpers, each running body until it returns or throws RunAborted. The
    // first starts the others before its body, so that the caller, the run's worker, goes on at once:
    // starting a thread can take milliseconds (under Wine). A thread that cannot be created is done
    // without: helpers() is count once the first has started, else 0, and fewer may run.
    void start(std::size_t count, const std::function<void()>& body);
    std::size_t helpers() const { return m_helpers; }

    platform::Mutex mutex;
    platform::ConditionVariable forWorker;
    platform::ConditionVariable forHelpers;
    // Under the lock: the threads are to end; whoever waits on either condition checks it.
    bool stopping = false;

private:
    // Sets stopping and wakes every thread that waits; called without the lock.
    void stop();

    std::thread m_first;
    // Made by the first before its body, so complete once it has been joined.
    std::vector<std::thread> m_others;
    std::size_t m_helpers = 0;
    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
};

} // namespace talvento
