/*
 * Lowers the calling thread's own priority, so that thread must call it.
 */
#include "platform/Thread.h"

#include "platform/windows/Windows.h"

namespace talvento::platform {

void runBelowNormalPriority()
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

} // namespace talvento::platform
