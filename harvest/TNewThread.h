#pragma once

#include "harvest/RunOptions.h"
#include "harvest/RunOwner.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvento {

class HarvestUi;

// The worker of one harvest run. It runs one step below normal priority and deletes itself when
// its body ends; neither the window nor the click handler keeps a pointer to it, and nothing waits
// for it while the program runs.
//
// Shutdown: the window's HarvestUi outlives the window through the shared pointer. Once the window
// has gone, every step throws RunAborted, so a worker that waits on a step or reaches its next one
// ends at once. The program's RunOwner then asks the run to stop: the worker and its helpers end at
// their next piece, batch of lines or folder, and main waits a short, bounded time for them.
class TNewThread
{
public:
    // Starts one run for ui. The worker is whole before its thread exists; when the system gives
    // no thread, this throws std::system_error and nothing is left behind.
    static void start(std::shared_ptr<HarvestUi> ui);
    // Starts one Folder run over paths the user gave (see HarvestRun), the same way.
    static void start(std::shared_ptr<HarvestUi> ui, std::vector<std::string> paths);

    // Makes the next start() fail as when the system has no thread to give. Tests use it; the
    // program never does.
    static void failNextStart();

    TNewThread(const TNewThread&) = delete;
    TNewThread& operator=(const TNewThread&) = delete;
    ~TNewThread() = default;

private:
    TNewThread(std::shared_ptr<HarvestUi> ui, std::optional<std::vector<std::string>> paths);
    static void launch(std::unique_ptr<TNewThread> worker);

    static void threadMain(std::unique_ptr<TNewThread> self);
    // The body: one harvest run.
    void Execute();

    // From before the thread exists, so that the owner never misses a run that is starting.
    RunOwner::Enrolment m_enrolment;
    std::shared_ptr<HarvestUi> m_ui;
    std::optional<std::vector<std::string>> m_paths;
    RunOptions m_options;
};

} // namespace talvento
