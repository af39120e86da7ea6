#include "platform/File.h"

#include "platform/Folder.h"
#include "platform/Lock.h"
#include "platform/windows/Windows.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include <winternl.h>

// ReadFile with an offset hands its OVERLAPPED to the system as the completion's context, and Wine
// then asks its server, once a read, whether a completion port wants it; the native call with no
// context reads alike without that.
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext,
                                     PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                     PULONG key);

namespace talvento::platform {

using detail::handleOf;
using detail::lastError;
using detail::OwnedHandle;
using detail::systemPath;

namespace {

// ReadFile counts in 32 bits.
constexpr std::size_t MaxRead = std::size_t {1} << 30;

Result<FileStatus> statusOf(HANDLE handle)
{
    FileStatus status;
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        return lastError();
    }
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        status.kind = FileKind::Stream;
    }
    if (type != FILE_TYPE_DISK) {
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return lastError();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.kind = FileKind::Folder;
    } else {
        status.kind = FileKind::DiskFile;
        status.size = std::uint64_t {info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    }
    // The 128-bit id where the volume has one: ReFS repeats the 64-bit index across files.
    FILE_ID_INFO id {};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t halves[2] = {};
        static_assert(sizeof halves == sizeof id.FileId.Identifier);
        std::memcpy(halves, id.FileId.Identifier, sizeof halves);
        status.id = {id.VolumeSerialNumber, halves[1], halves[0]};
    } else {
        status.id = {info.dwVolumeSerialNumber, 0, std::uint64_t {info.nFileIndexHigh} << 32 | info.nFileIndexLow};
    }
    if (FolderFaults::unknownIds) {
        status.id = {};
    }
    return status;
}

// Under Wine a handle's first use fetches its descriptor from the server under one lock of the
// process, which its closes take too: held by a few threads at a time it passes on at once, where
// a queue of every helper waits on each hand-over to wake a sleeper (about a tenth of a folder of
// files' time); the late closer's closes take a turn each too. The opens stay outside, so that on
// Windows, where a handle's first look costs little, a scanner checking each file opened still
// checks as many at once as there are helpers.
constexpr std::size_t MaxInTurn = 3;

class HandleTurn
{
public:
    HandleTurn()
    {
        std::unique_lock lock(s_mutex);
        s_room.wait(lock, [] { return s_inTurn < MaxInTurn; });
        ++s_inTurn;
    }

    ~HandleTurn()
    {
        {
            const std::lock_guard lock(s_mutex);
            --s_inTurn;
        }
        s_room.notify_one();
    }

    HandleTurn(const HandleTurn&) = delete;
    HandleTurn& operator=(const HandleTurn&) = delete;

private:
    static inline Mutex s_mutex;
    static inline ConditionVariable s_room;
    static inline std::size_t s_inTurn = 0;
};

// The thread behind LateCloses. Made once and never destroyed: a run still going when the program
// ends leaves it waiting, and the system ends it with the process.
class Closer
{
public:
    static Closer& instance()
    {
        static Closer* const closer = new Closer;
        return *closer;
    }

    void enter()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_started) {
            try {
                std::thread(&Closer::run, this).detach();
                m_started = true;
            } catch (const std::system_error&) {
                // Then files are closed where they are let go, as without.
            }
        }
        ++m_users;
    }

    void leave()
    {
        waitUntilIdle();
        const std::lock_guard lock(m_mutex);
        --m_users;
    }

    // False when the caller is to close handle itself.
    bool take(HANDLE handle)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_users == 0 || !m_started) {
                return false;
            }
            m_queue.push_back(handle);
        }
        m_work.notify_one();
        return true;
    }

    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_closing; });
    }

private:
    Closer() = default;

    void run()
    {
        std::vector<HANDLE> taken;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return !m_queue.empty(); });
            taken.swap(m_queue);
            m_closing = true;
            lock.unlock();
            for (const HANDLE handle : taken) {
                const HandleTurn turn;
                ::CloseHandle(handle);
            }
            taken.clear();
            lock.lock();
            m_closing = false;
            if (m_queue.empty()) {
                m_idle.notify_all();
            }
        }
    }

    Mutex m_mutex;
    ConditionVariable m_work;
    ConditionVariable m_idle;
    std::vector<HANDLE> m_queue;
    // Handles taken from the queue and not yet all closed.
    bool m_closing = false;
    bool m_started = false;
    std::size_t m_users = 0;
};

} // namespace

LateCloses::LateCloses()
{
    Closer::instance().enter();
}

LateCloses::~LateCloses()
{
    if (!m_finished) {
        Closer::instance().leave();
    }
}

void LateCloses::finish()
{
    if (!m_finished) {
        m_finished = true;
        Closer::instance().leave();
    }
}

Result<FileStatus> fileStatus(const std::string& path)
{
    // Asks for no access at all, which no other program's sharing can refuse; backup semantics so
    // that a folder opens too.
    const OwnedHandle handle(::CreateFileW(systemPath(path).c_str(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        return lastError();
    }
    return statusOf(handle.get());
}

Result<std::uint64_t> fileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!::GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data)) {
        return lastError();
    }
    // A link's entry gives the link's own size, not that of what it leads to.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const Result<FileStatus> status = fileStatus(path);
        if (!status) {
            return status.error();
        }
        return status->size;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::uint64_t {0};
    }
    return std::uint64_t {data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

Result<File> File::openForReading(const std::string& path)
{
    const HANDLE handle = ::CreateFileW(systemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    // The handle's first use (Wine: its descriptor fetched) within a turn; the caller's next look
    // at its kind or its first read then finds it done.
    {
        const HandleTurn turn;
        ::GetFileType(handle);
    }
    return File(reinterpret_cast<Handle>(handle));
}

Result<File> File::openStream(const std::string& path)
{
    return openForReading(path);
}

void File::close()
{
    if (isOpen()) {
        const HANDLE handle = handleOf(std::exchange(m_handle, Closed));
        if (!Closer::instance().take(handle)) {
            ::CloseHandle(handle);
        }
    }
}

Result<FileStatus> File::status() const
{
    return statusOf(handleOf(m_handle));
}

Result<FileKind> File::kind() const
{
    // Opened without backup semantics, the handle is no folder's: on a disk it is a file.
    const DWORD type = ::GetFileType(handleOf(m_handle));
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        return lastError();
    }
    if (type == FILE_TYPE_DISK) {
        return FileKind::DiskFile;
    }
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? FileKind::Stream : FileKind::Other;
}

Result<std::size_t> File::read(char* buffer, std::size_t size)
{
    DWORD got = 0;
    if (!::ReadFile(handleOf(m_handle), buffer, static_cast<DWORD>(std::min(size, MaxRead)), &got, nullptr)) {
        // A pipe whose writer has gone has ended.
        if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF) {
            return std::size_t {0};
        }
        // A message longer than the buffer: its first part was read, the rest comes next.
        if (::GetLastError() == ERROR_MORE_DATA) {
            return std::size_t {got};
        }
        return lastError();
    }
    return std::size_t {got};
}

Result<std::size_t> File::readAt(char* buffer, std::size_t size, std::uint64_t offset) const
{
    constexpr NTSTATUS EndOfFile = static_cast<NTSTATUS>(0xC0000011L);
    IO_STATUS_BLOCK done {};
    LARGE_INTEGER at {};
    at.QuadPart = static_cast<LONGLONG>(offset);
    // The handle is synchronous: the call returns once the read is done.
    const NTSTATUS status = ::NtReadFile(handleOf(m_handle), nullptr, nullptr, nullptr, &done, buffer,
                                         static_cast<ULONG>(std::min(size, MaxRead)), &at, nullptr);
    if (status == EndOfFile) {
        return std::size_t {0};
    }
    if (status < 0) {
        return systemError(static_cast<int>(::RtlNtStatusToDosError(status)));
    }
    return std::size_t {done.Information};
}

} // namespace talvento::platform
