#pragma once

namespace talvento {

// A field of /proc/self/status in MB (VmRSS, VmHWM...); 0 where it is not there.
double statusMb(const char* field);

// Steal time of all processors in ms, from /proc/stat: time a virtual machine's host ran something
// else while a processor had work. 0 where the kernel does not count it.
double stealMs();

} // namespace talvento
