// Loaded into talvento-harvest by interrupt_test.sh: the save's flush of its new file stops here,
// the file on disk beside the target, and tells so in ./fsync-reached, until a signal comes.

#include <fcntl.h>
#include <unistd.h>

extern "C" int fsync(int)
{
    ::close(::open("fsync-reached", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    for (;;) {
        ::pause();
    }
}
