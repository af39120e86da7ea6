#include "harvest/RunOwner.h"

#include <utility>

namespace talvento {

RunOwner& RunOwner::program()
{
    // Never destroyed: a thread left behind at exit may still leave the owner after main returns.
    static RunOwner* const owner = new RunOwner;
    return *owner;
}

std::stop_token RunOwner::token() const
{
    const std::lock_guard lock(m_mutex);
    return m_source.get_token();
}

bool RunOwner::stop(std::chrono::milliseconds wait)
{
    std::stop_source stopping;
    {
        const std::lock_guard lock(m_mutex);
        stopping = std::exchange(m_source, std::stop_source());
    }
    // Outside the lock: the runs' stop callbacks take locks of their own.
    stopping.request_stop();
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, wait, [&] { return m_threads == 0; });
}

std::size_t RunOwner::threads() const
{
    const std::lock_guard lock(m_mutex);
    return m_threads;
}

RunOwner::Enrolment::Enrolment(RunOwner& owner)
    : m_owner(owner)
{
    const std::lock_guard lock(m_owner.m_mutex);
    ++m_owner.m_threads;
}

RunOwner::Enrolment::~Enrolment()
{
    // Told under the lock, so that a stop() that sees the last thread leave may go on at once.
    const std::lock_guard lock(m_owner.m_mutex);
    --m_owner.m_threads;
    m_owner.m_ended.notify_all();
}

} // namespace talvento
