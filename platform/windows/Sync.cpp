/*
 * Builds a mutex and a condition variable on Windows' slim reader/writer locks, taken only in
 * exclusive mode, by casting pointer-sized members in place to the native types.
 */
#include "platform/Sync.h"

#include "platform/windows/Windows.h"

namespace talvento::platform {

namespace {

// The casts below view a void* as the native object, so the sizes must match.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

PSRWLOCK srwOf(void*& lock)
{
    return reinterpret_cast<PSRWLOCK>(&lock);
}

} // namespace

void Mutex::lock() noexcept
{
    ::AcquireSRWLockExclusive(srwOf(m_lock));
}

bool Mutex::try_lock() noexcept
{
    return ::TryAcquireSRWLockExclusive(srwOf(m_lock)) != 0;
}

void Mutex::unlock() noexcept
{
    ::ReleaseSRWLockExclusive(srwOf(m_lock));
}

void ConditionVariable::notify_one() noexcept
{
    ::WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&m_condition));
}

void ConditionVariable::notify_all() noexcept
{
    ::WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&m_condition));
}

// lock must be held on entry; it is released while asleep and held again on return. Wake-ups can
// be spurious, so callers recheck their condition in a loop.
void ConditionVariable::wait(std::unique_lock<Mutex>& lock) noexcept
{
    ::SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&m_condition), srwOf(lock.mutex()->m_lock),
                                INFINITE, 0);
}

} // namespace talvento::platform
