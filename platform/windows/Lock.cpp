/*
 * Keeps each lock and condition variable in one pointer-sized member, which the system's slim lock
 * calls change in place.
 */
#include "platform/Lock.h"

#include "platform/windows/Windows.h"

namespace talvento::platform {

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

// Takes the member by reference, since a copy's address would be a different lock.
PSRWLOCK srwOf(void*& state)
{
    return reinterpret_cast<PSRWLOCK>(&state);
}

} // namespace

void Mutex::lock() noexcept
{
    ::AcquireSRWLockExclusive(srwOf(m_state));
}

bool Mutex::try_lock() noexcept
{
    return ::TryAcquireSRWLockExclusive(srwOf(m_state)) != 0;
}

void Mutex::unlock() noexcept
{
    ::ReleaseSRWLockExclusive(srwOf(m_state));
}

// The caller must hold the lock: it is let go during the sleep and held exclusively again on
// return.
void ConditionVariable::wait(std::unique_lock<Mutex>& lock) noexcept
{
    // Without a time limit the wait only ends once woken (or for nothing), never failing.
    ::SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&m_state), srwOf(lock.mutex()->m_state), INFINITE,
                                0);
}

void ConditionVariable::notify_one() noexcept
{
    ::WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&m_state));
}

void ConditionVariable::notify_all() noexcept
{
    ::WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&m_state));
}

} // namespace talvento::platform
