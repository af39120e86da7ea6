#include "platform/SafeSave.h"

#include "platform/unix/Unix.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace talvento::platform {

using detail::retryInterrupted;

namespace {

// Matches the kernel's own limit on links followed while resolving one path.
constexpr int MaxLinkHops = 40;
constexpr int MaxNameAttempts = 100;

[[noreturn]] void throwCannotCreate(const std::string& shownPath, int error)
{
    throw std::runtime_error("Cannot create file \"" + shownPath + "\". " + systemError(error).message());
}

[[noreturn]] void throwWriteError()
{
    throw std::runtime_error("Stream write error");
}

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// Everything up to and including the last "/", or nothing.
std::string folderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that writing to path would reach: links followed one by one, each relative link taken
// from the folder of the link itself, a dangling one leading to the name it points at.
std::string resolveLinks(std::string path, const std::string& shownPath)
{
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat status = {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        for (;;) {
            const ssize_t length = readlink(path.c_str(), target.data(), target.size());
            if (length < 0) {
                throwCannotCreate(shownPath, errno);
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
    throwCannotCreate(shownPath, ELOOP);
}

// An open file that is removed again unless it is released.
class TemporaryFile
{
public:
    TemporaryFile(std::string path, int fd)
        : m_path(std::move(path))
        , m_fd(fd)
    {
    }
    TemporaryFile(TemporaryFile&& other) noexcept
        : m_path(std::exchange(other.m_path, std::string()))
        , m_fd(std::exchange(other.m_fd, -1))
    {
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

    // Closing reports errors of delayed writes, so its result counts.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

    void keep() { m_path.clear(); }

private:
    std::string m_path;
    int m_fd;
};

// A new file beside target, or nothing when its folder refuses one (not writable, a name too
// long, no room for another entry...).
std::optional<TemporaryFile> createTemporaryFile(const std::string& target)
{
    const std::string folder = folderPart(target);
    const std::string name = target.substr(folder.size());
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t {seed()} << 32) ^ seed());
    static constexpr std::string_view Digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        std::string candidate = folder + "." + name + ".";
        std::uint64_t bits = random();
        for (int k = 0; k < 8; ++k, bits /= Digits.size()) {
            candidate += Digits[bits % Digits.size()];
        }
        candidate += ".tmp";
        const int fd = retryInterrupted(
            [&] { return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
        if (fd >= 0) {
            return TemporaryFile(std::move(candidate), fd);
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool writeAll(int fd, std::string_view bytes)
{
    std::uint64_t done = 0;
    while (!bytes.empty()) {
        if (SaveFaults::failWrite && SaveFaults::failWrite(done)) {
            return false;
        }
        const ssize_t written = retryInterrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (written < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        done += static_cast<std::uint64_t>(written);
    }
    return true;
}

// A rename is durable only once its folder is synced. The file is already in place by then, so
// a failure here is not worth reporting as a failed save.
void syncFolder(const std::string& target)
{
    const std::string folder = folderPart(target);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the bytes to temporary, gives it the mode (and owner, where allowed) of the file it
// replaces, and renames it over target. False when the rename is refused, as in a sticky folder
// where the target is another user's; a failed write throws, leaving target as it was.
bool replaceWith(TemporaryFile& temporary, const std::string& target, const struct stat* replaced,
                 std::string_view bytes)
{
    if (replaced != nullptr) {
        // The owner goes first, as a change of owner may clear set-user-ID bits.
        if (::fchown(temporary.fd(), replaced->st_uid, replaced->st_gid) != 0) {
            // Only a privileged process can give a file away; otherwise the saver stays its owner.
        }
        if (::fchmod(temporary.fd(), replaced->st_mode & 07777) != 0) {
            return false;
        }
    }
    if (!writeAll(temporary.fd(), bytes) || ::fsync(temporary.fd()) != 0 || !temporary.close()) {
        throwWriteError();
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        return false;
    }
    temporary.keep();
    syncFolder(target);
    return true;
}

// What a plain save does: the file opened (made if need be) and emptied, then written. A failure
// part-way leaves what was written so far.
void writeInPlace(const std::string& target, const std::string& shownPath, std::string_view bytes)
{
    // A pipe opened for writing waits for its reader, and a signal may interrupt that.
    const int fd
        = retryInterrupted([&] { return ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
    if (fd < 0) {
        throwCannotCreate(shownPath, errno);
    }
    const bool written = writeAll(fd, bytes);
    if (!(::close(fd) == 0 && written)) {
        throwWriteError();
    }
}

} // namespace

void saveFile(const std::string& path, std::string_view bytes)
{
    const std::string shownPath = absolutePath(path);
    const std::string target = resolveLinks(path, shownPath);
    if (target.empty() || target.back() == '/') {
        throwCannotCreate(shownPath, EISDIR);
    }

    struct stat status = {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        throwCannotCreate(shownPath, EISDIR);
    }
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        throwCannotCreate(shownPath, errno);
    }
    // A device or pipe cannot be replaced by renaming; it receives the bytes directly.
    if (!exists || S_ISREG(status.st_mode)) {
        if (std::optional<TemporaryFile> temporary = createTemporaryFile(target)) {
            if (replaceWith(*temporary, target, exists ? &status : nullptr, bytes)) {
                return;
            }
        }
    }
    writeInPlace(target, shownPath, bytes);
}

} // namespace talvento::platform
