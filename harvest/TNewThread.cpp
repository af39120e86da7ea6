#include "harvest/TNewThread.h"

#include "harvest/HarvestRun.h"

#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace talvento {

namespace {

std::atomic<std::size_t> liveWorkers {0};
std::atomic<bool> failNextThread {false};

} // namespace

void runBelowNormalPriority()
{
    // Linux schedules threads by nice value, not by priority: one step below normal is nice + 1.
    // The main thread's id is the process's.
    errno = 0;
    const int normal = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), normal + 1);
    }
}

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
    if (failNextThread.exchange(false)) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    // The thread owns the worker from its first instruction; should the thread not come about,
    // std::thread destroys its arguments, and the worker with them.
    std::thread(&TNewThread::threadMain, std::move(worker)).detach();
}

std::size_t TNewThread::running()
{
    return liveWorkers.load();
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
    ++liveWorkers;
}

TNewThread::~TNewThread()
{
    --liveWorkers;
}

void TNewThread::threadMain(std::unique_ptr<TNewThread> self)
{
    runBelowNormalPriority();
    self->Execute();
}

void TNewThread::Execute()
{
    HarvestRun run = m_paths ? HarvestRun(*m_ui, std::move(*m_paths)) : HarvestRun(*m_ui);
    run.setOptions(std::move(m_options));
    run.Execute();
}

} // namespace talvento
