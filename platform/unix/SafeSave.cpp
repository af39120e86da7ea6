// The system's calls of a save on Linux: platform/SafeSave.cpp takes the steps.

#include "platform/SaveSystem.h"
#include "platform/unix/Unix.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace talvento::platform::detail {

namespace {

// Matches the kernel's own limit on links followed while resolving one path.
constexpr int MaxLinkHops = 40;

int fdOf(SaveHandle handle)
{
    return static_cast<int>(handle);
}

int resultOf(int result)
{
    return result == 0 ? 0 : errno;
}

// The file that writing to path would reach: links followed one by one, each relative link taken
// from the folder of the link itself, a dangling one leading to the name it points at.
int resolveLinks(std::string& path)
{
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat status = {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return 0;
        }
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            if (length < 0) {
                return errno;
            }
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            // The link changed since lstat; try again with more room.
            target.resize(target.size() * 2);
        }
        path = !target.empty() && target.front() == '/' ? target : folderPart(path) + target;
    }
    return ELOOP;
}

} // namespace

const SaveHandle NoSaveHandle = -1;

std::string absoluteName(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

std::string folderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int inspectSaveTarget(const std::string& path, SaveTarget& target)
{
    target.shownPath = absoluteName(path);
    target.path = path;
    if (const int error = resolveLinks(target.path)) {
        return error;
    }
    if (target.path.empty() || target.path.back() == '/') {
        return EISDIR;
    }
    struct stat status = {};
    target.exists = ::stat(target.path.c_str(), &status) == 0;
    if (!target.exists) {
        return 0;
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    if (::access(target.path.c_str(), W_OK) != 0) {
        return errno;
    }
    target.inPlaceOnly = !S_ISREG(status.st_mode);
    target.attributes = status.st_mode & 07777;
    target.owner = status.st_uid;
    target.group = status.st_gid;
    return 0;
}

// No other program holds a file against a rename here.
bool isPassingError(int)
{
    return false;
}

bool isNameTaken(int error)
{
    return error == EEXIST;
}

int checkReplaceable(const SaveTarget&)
{
    return 0;
}

namespace {

// A new file's permissions, before the umask: a secret's never pass through wider ones.
mode_t modeOf(const SaveTarget& target)
{
    return target.ownerOnly ? 0600 : 0666;
}

} // namespace

int createNewFile(const std::string& path, const SaveTarget& target, SaveHandle& handle)
{
    const int fd = retryInterrupted(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeOf(target)); });
    if (fd < 0) {
        return errno;
    }
    if (target.exists) {
        // The owner goes first, as a change of owner may clear set-user-ID bits.
        if (::fchown(fd, target.owner, target.group) != 0) {
            // Only a privileged process can give a file away; otherwise the saver stays its owner.
        }
        if (::fchmod(fd, target.attributes) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return error;
        }
    }
    handle = fd;
    return 0;
}

int writeToFile(SaveHandle handle, std::string_view bytes, std::size_t& written)
{
    const ssize_t count = retryInterrupted([&] { return ::write(fdOf(handle), bytes.data(), bytes.size()); });
    if (count < 0) {
        return errno;
    }
    written = static_cast<std::size_t>(count);
    return 0;
}

int flushFile(SaveHandle handle)
{
    return resultOf(::fsync(fdOf(handle)));
}

int closeFile(SaveHandle handle)
{
    return resultOf(::close(fdOf(handle)));
}

// A rename replaces at once, so no backup is ever made.
int replaceFile(const std::string& target, const std::string& replacement, const std::string&)
{
    return resultOf(::rename(replacement.c_str(), target.c_str()));
}

int moveFile(const std::string& from, const std::string& to)
{
    return resultOf(::rename(from.c_str(), to.c_str()));
}

int removeFile(const std::string& path)
{
    return resultOf(::unlink(path.c_str()));
}

bool fileExists(const std::string& path)
{
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// A rename is durable only once its folder is synced. The file is already in place by then, so
// a failure here is not worth reporting as a failed save.
void settleFolder(const std::string& target)
{
    const std::string folder = folderPart(target);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int openInPlace(const SaveTarget& target, SaveHandle& handle)
{
    // A pipe opened for writing waits for its reader, and a signal may interrupt that.
    const int fd = retryInterrupted(
        [&] { return ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modeOf(target)); });
    if (fd < 0) {
        return errno;
    }
    handle = fd;
    return 0;
}

} // namespace talvento::platform::detail
