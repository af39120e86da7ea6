#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace talvento::test {

// This process's id, which keeps a test's temporary names apart from those of another run.
inline long processId()
{
#ifdef _WIN32
    return ::_getpid();
#else
    return ::getpid();
#endif
}

} // namespace talvento::test
