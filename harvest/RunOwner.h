#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace talvento {

// The program's runs. Each thread of a run (its worker and the worker's helpers) is enrolled for as
// long as it runs. When the program ends, main asks the owner to stop them and waits a bounded
// time, so that no thread of a run is still inside its loops while the process is torn down; a
// thread stuck in a system call (a read on a dead network share) does not hold the program.
class RunOwner
{
public:
    // The owner of the program's runs.
    static RunOwner& program();

    // The token that a run started now checks.
    std::stop_token token() const;

    // Asks every run started so far to stop and waits at most wait for their threads to end; runs
    // started afterwards are not affected. True when none is left.
    bool stop(std::chrono::milliseconds wait);

    // Enrolled threads that have not yet ended.
    std::size_t threads() const;

    // Enrols the thread that holds it, from its construction to its destruction.
    class Enrolment
    {
    public:
        explicit Enrolment(RunOwner& owner = program());
        ~Enrolment();
        Enrolment(const Enrolment&) = delete;
        Enrolment& operator=(const Enrolment&) = delete;

    private:
        RunOwner& m_owner;
    };

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    std::stop_source m_source;
    std::size_t m_threads = 0;
};

} // namespace talvento
