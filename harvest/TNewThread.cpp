#include "harvest/TNewThread.h"

#include "harvest/HarvestRun.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace talvento {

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
    auto* thread = new TNewThread(std::move(ui));
    thread->m_thread = std::thread(&TNewThread::threadMain, thread);
    thread->m_thread.detach();
}

TNewThread::TNewThread(std::shared_ptr<HarvestUi> ui)
    : m_ui(std::move(ui))
{
}

void TNewThread::threadMain()
{
    // Linux schedules threads by nice value, not by priority: one step below normal is nice + 1.
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, tid, nice + 1);
    }
    Execute();
    delete this;
}

void TNewThread::Execute()
{
    HarvestRun run(*m_ui);
    run.Execute();
}

} // namespace talvento
