/*
 * Runs a harvest on a thread of its own. Both ways to start build a worker, with or without a list
 * of paths, and pass it to one launch step that moves it into a detached thread. That thread
 * lowers its priority, then builds the run, gives it the options and executes it.
 */
#include "harvest/TNewThread.h"

#include "harvest/HarvestRun.h"
#include "platform/Thread.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace talvento {

namespace {

std::atomic<bool> failNextThread {false};

} // namespace

void TNewThread::start(std::shared_ptr<HarvestUi> ui)
{
    launch(std::unique_ptr<TNewThread>(new TNewThread(std::move(ui), std::nullopt)));
}

void TNewThread::start(std::shared_ptr<HarvestUi> ui, std::vector<std::string> paths)
{
    launch(std::unique_ptr<TNewThread>(new TNewThread(std::move(ui), std::move(paths))));
}

void TNewThread::launch(std::unique_ptr<TNewThread> worker)
{
    // Reading and clearing in one atomic step makes a request fail a single start, even when two
    // starts race.
    if (failNextThread.exchange(false)) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    // The thread owns the worker from its first instruction; should the thread not come about,
    // std::thread destroys its arguments, and the worker with them.
    std::thread(&TNewThread::threadMain, std::move(worker)).detach();
}

void TNewThread::failNextStart()
{
    failNextThread = true;
}

TNewThread::TNewThread(std::shared_ptr<HarvestUi> ui, std::optional<std::vector<std::string>> paths)
    : m_ui(std::move(ui))
    , m_paths(std::move(paths))
{
    m_options.stop = RunOwner::program().token();
}

void TNewThread::threadMain(std::unique_ptr<TNewThread> self)
{
    platform::runBelowNormalPriority();
    self->Execute();
}

void TNewThread::Execute()
{
    // An empty list of paths still counts as given. Paths and options are moved out, so the body
    // can run just once per worker.
    HarvestRun run = m_paths ? HarvestRun(*m_ui, std::move(*m_paths)) : HarvestRun(*m_ui);
    run.setOptions(std::move(m_options));
    run.Execute();
}

} // namespace talvento
