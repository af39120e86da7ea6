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
    m_onStop.reset();
    stop();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void AheadThreads::start(std::size_t count, const std::function<void()>& body)
{
    for (std::size_t i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([body] {
                const RunOwner::Enrolment enrolment;
                platform::runBelowNormalPriority();
                try {
                    body();
                } catch (const RunAborted&) {
                    // The run was asked to stop: the helper just ends.
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
}

void AheadThreads::stop()
{
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    forHelpers.notify_all();
    forWorker.notify_all();
}

} // namespace talvento
