#pragma once

#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

namespace talvento::platform {

#ifdef _WIN32

// The lock that a run's threads hand their work over under, with std::mutex's interface. On
// Windows the system's slim lock: the C++ library's std::mutex and std::condition_variable are built
// there on the threading library's events and semaphores, each contended wait and each wake a call
// into the kernel (under Wine a round trip to its server), where the system's own lock and condition
// wait and wake within the process.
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
    void* m_state = nullptr;
};

// std::condition_variable's interface over a std::unique_lock<Mutex>: the system's condition
// variable, which like std::condition_variable may wake a waiter for nothing.
class ConditionVariable
{
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void wait(std::unique_lock<Mutex>& lock) noexcept;
    template <class Predicate>
    void wait(std::unique_lock<Mutex>& lock, Predicate ready)
    {
        while (!ready()) {
            wait(lock);
        }
    }
    void notify_one() noexcept;
    void notify_all() noexcept;

private:
    // A CONDITION_VARIABLE, which is one pointer, zero when none waits.
    void* m_state = nullptr;
};

#else

// The C++ library's own, which wait and wake through the system's futexes.
using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

#endif

} // namespace talvento::platform
