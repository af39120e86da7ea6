#pragma once

namespace talvento::platform {

// Puts the calling thread one step below the normal priority of the process: nice + 1 on Linux,
// which schedules threads by their nice value; THREAD_PRIORITY_BELOW_NORMAL on Windows. A thread
// whose priority cannot be changed runs on as it is.
void runBelowNormalPriority();

} // namespace talvento::platform
