#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>

namespace talvento {

// What a run is handed besides its source: how many threads it uses, how it reads big files, and
// the token that asks its threads to stop.
struct RunOptions
{
    // Threads of a run, the worker's included: the worker takes the entries in order while
    // threads - 1 helpers read and scan the next files (a text box's lines: one helper). 1 is the
    // run without helpers; 0 is one per core (at least one helper). What the window sees is the
    // same for all.
    std::size_t threads = 0;
    // Files of at least splitMin bytes are read and scanned in chunks of chunkSize bytes.
    std::size_t splitMin = std::size_t {8} << 20;
    std::size_t chunkSize = std::size_t {2} << 20;
    // Run before and after each chunk is read, on the thread that reads it, with the chunk's number
    // and the file's count of chunks, so that tests can change a file between its chunks.
    std::function<void(std::size_t chunk, std::size_t chunks)> beforeChunk;
    std::function<void(std::size_t chunk, std::size_t chunks)> afterChunk;
    // Once stop is requested, the run's threads end at their next piece, batch of lines or folder.
    std::stop_token stop;
};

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
