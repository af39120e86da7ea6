#include "platform/Thread.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace talvento::platform {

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

} // namespace talvento::platform
