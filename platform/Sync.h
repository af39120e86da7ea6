#pragma once

// The mutex and condition variable that the engine's threads hand work over with. On Windows the
// system's slim reader/writer lock and condition variable: MinGW's std::mutex and
// std::condition_variable go through winpthreads, which waits on and signals kernel objects, a
// system call each (under Wine, a round trip to its server each). Elsewhere the standard ones.

#if defined(_WIN32)

#include <mutex>

namespace talvento::platform {

class Mutex
{
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;

private:
    friend class ConditionVariable;
    // An SRWLOCK, which is one pointer, zero when free.
    void* m_lock = nullptr;
};

class ConditionVariable
{
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void notify_one() noexcept;
    void notify_all() noexcept;
    // lock must hold its mutex; it holds it again on return, which may come without a notify.
    void wait(std::unique_lock<Mutex>& lock) noexcept;
    template <class Predicate>
    void wait(std::unique_lock<Mutex>& lock, Predicate done)
    {
        while (!done()) {
            wait(lock);
        }
    }

private:
    // A CONDITION_VARIABLE, which is one pointer, zero when nobody waits.
    void* m_condition = nullptr;
};

} // namespace talvento::platform

#else

#include <condition_variable>
#include <mutex>

namespace talvento::platform {

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

} // namespace talvento::platform

#endif
