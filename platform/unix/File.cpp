#include "platform/File.h"

#include "platform/Folder.h"
#include "platform/unix/Unix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace talvento::platform {

using detail::lastError;
using detail::retryInterrupted;

namespace {

FileStatus statusOf(const struct stat& info)
{
    FileStatus status;
    if (S_ISREG(info.st_mode)) {
        status.kind = FileKind::DiskFile;
        status.size = static_cast<std::uint64_t>(info.st_size);
    } else if (S_ISDIR(info.st_mode)) {
        status.kind = FileKind::Folder;
    } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode)) {
        status.kind = FileKind::Stream;
    }
    status.id = {static_cast<std::uint64_t>(info.st_dev), 0, static_cast<std::uint64_t>(info.st_ino)};
    if (FolderFaults::unknownIds) {
        status.id = {};
    }
    return status;
}

int fdOf(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

} // namespace

Result<FileStatus> fileStatus(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        return lastError();
    }
    return statusOf(info);
}

Result<std::uint64_t> fileSize(const std::string& path)
{
    const Result<FileStatus> status = fileStatus(path);
    if (!status) {
        return status.error();
    }
    return status->size;
}

Result<File> File::openForReading(const std::string& path)
{
    // Non-blocking, so that a pipe or a device that happens to carry a source's name never stalls
    // the open; read() waits for a stream's bytes itself.
    const int fd = retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) {
        return lastError();
    }
    return File(fd);
}

Result<File> File::openStream(const std::string& path)
{
    // A pipe opens once it has a writer, so that its reader does not take the wait for its end.
    const int fd = retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) {
        return lastError();
    }
    return File(fd);
}

void File::close()
{
    if (isOpen()) {
        // Not retried: after EINTR the descriptor is gone all the same.
        ::close(fdOf(std::exchange(m_handle, Closed)));
    }
}

Result<FileStatus> File::status() const
{
    struct stat info
    {
    };
    if (::fstat(fdOf(m_handle), &info) != 0) {
        return lastError();
    }
    return statusOf(info);
}

Result<FileKind> File::kind() const
{
    const Result<FileStatus> known = status();
    if (!known) {
        return known.error();
    }
    return known->kind;
}

Result<std::size_t> File::read(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = retryInterrupted([&] { return ::read(fdOf(m_handle), buffer, size); });
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EAGAIN) {
            return lastError();
        }
        // A stream opened without waiting: wait for its bytes now.
        pollfd in {fdOf(m_handle), POLLIN, 0};
        retryInterrupted([&] { return ::poll(&in, 1, -1); });
    }
}

Result<std::size_t> File::readAt(char* buffer, std::size_t size, std::uint64_t offset) const
{
    const ssize_t got
        = retryInterrupted([&] { return ::pread(fdOf(m_handle), buffer, size, static_cast<off_t>(offset)); });
    if (got < 0) {
        return lastError();
    }
    return static_cast<std::size_t>(got);
}

LateCloses::LateCloses() = default;

LateCloses::~LateCloses() = default;

void LateCloses::finish()
{
    m_finished = true;
}

} // namespace talvento::platform
