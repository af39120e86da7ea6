/*
 * Runs one body on several helper threads: start() makes the first, which makes the others and
 * then joins in the work itself. A stop, from the token or the destructor, sets the shared flag
 * and wakes the waiters; the destructor then waits for the threads to end.
 */
#include "harvest/AheadThreads.h"

#include "harvest/RunAborted.h"
#include "harvest/RunOwner.h"
#include "platform/Thread.h"

#include <system_error>
#include <utility>

namespace talvento {

AheadThreads::AheadThreads(std::stop_token stop)
{
    m_onStop.emplace(std::move(stop), [this] { this->stop(); });
}

AheadThreads::~AheadThreads()
{
    // Waits out a callback that is running on another thread, so that none can touch the members
    // from here on.
    m_onStop.reset();
    stop();
    // The first helper may add to m_others until it ends, so the list is walked only after this
    // join.
    if (m_first.joinable()) {
        m_first.join();
    }
    for (std::thread& thread : m_others) {
        thread.join();
    }
}

void AheadThreads::start(std::size_t count, const std::function<void()>& body)
{
    if (count == 0) {
        return;
    }
    // Room for all first, so that the first helper's additions never need memory.
    m_others.reserve(count - 1);
    const auto run = [body] {
        try {
            body();
        } catch (const RunAborted&) {
            // The run was asked to stop: the helper just ends.
        }
    };
    const auto helper = [run] {
        const RunOwner::Enrolment enrolment;
        platform::runBelowNormalPriority();
        run();
    };
    try {
        m_first = std::thread([this, count, run, helper] {
            const RunOwner::Enrolment enrolment;
            platform::runBelowNormalPriority();
            for (std::size_t i = 1; i < count; ++i) {
                {
                    const std::lock_guard lock(mutex);
                    if (stopping) {
                        return;
                    }
                }
                try {
                    m_others.emplace_back(helper);
                } catch (const std::system_error&) {
                    break;
                }
            }
            run();
        });
        m_helpers = count;
    } catch (const std::system_error&) {
        // Not even one: the caller does without.
    }
}

void AheadThreads::stop()
{
    {
        // Set under the lock, so that a thread between checking the flag and falling asleep can't
        // miss the wake-up below.
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    forHelpers.notify_all();
    forWorker.notify_all();
}

} // namespace talvento
