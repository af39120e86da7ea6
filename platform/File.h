#pragma once

#include "platform/Result.h"
#include "platform/SystemError.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace talvento::platform {

enum class FileKind
{
    DiskFile,
    Folder,
    // A pipe, a socket or a character device: bytes that come and go, with no size.
    Stream,
    Other,
};

// What tells two names of one file or folder apart from two files: device and inode number on
// Linux; on Windows the volume serial number and the 128-bit file id (FILE_ID_INFO), which stays
// unique on ReFS, or the 64-bit file index where the system gives no such id.
struct FileId
{
    std::uint64_t volume = 0;
    std::uint64_t high = 0;
    std::uint64_t index = 0;

    // False where the system gives no number: some network and FUSE-style file systems give 0 for
    // every file, which tells nothing apart.
    bool known() const { return high != 0 || index != 0; }

    friend auto operator<=>(const FileId&, const FileId&) = default;
};

struct FileStatus
{
    FileKind kind = FileKind::Other;
    // Bytes, for a disk file; 0 for the others.
    std::uint64_t size = 0;
    FileId id;
};

// The status of what path names, links followed. Its id may be unknown (FileId::known).
Result<FileStatus> fileStatus(const std::string& path);
// fileStatus(path)->size, for a guess at how to read a file: on Windows asked of the folder's
// entry without opening the file, so no identity is looked up.
Result<std::uint64_t> fileSize(const std::string& path);

// A file open for reading; closed when it goes.
class File
{
public:
    // Opens path for reading. Other programs may go on reading the file but none may write it
    // meanwhile, so a file that another program holds open for writing does not open (Windows;
    // Linux knows no such rule). It never waits: a pipe without a writer or a device opens at once,
    // and status() tells what it is.
    static Result<File> openForReading(const std::string& path);
    // Opens a stream that the user named (a pipe, a device) to be read to its end: on Linux a pipe
    // opens once a writer has it open.
    static Result<File> openStream(const std::string& path);
    // openForReading for a source, which must be a file on disk: anything else is closed at once
    // and fails with PlatformError::NotADiskFile, unread.
    static Result<File> openDiskFile(const std::string& path);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool isOpen() const { return m_handle != Closed; }
    void close();

    Result<FileStatus> status() const;
    // status()->kind alone, which on Windows costs one call where the whole status costs more.
    Result<FileKind> kind() const;

    // Reads up to size bytes at the current position, which moves on past them; 0 at the end.
    Result<std::size_t> read(char* buffer, std::size_t size);
    // Reads up to size bytes from offset on; 0 at or past the end. Several threads may read one
    // file at once. On Windows it moves the current position, so one file is read either way, not
    // both.
    Result<std::size_t> readAt(char* buffer, std::size_t size, std::uint64_t offset) const;

private:
    // A file descriptor, or a HANDLE, for which -1 is INVALID_HANDLE_VALUE.
    using Handle = std::intptr_t;
    static constexpr Handle Closed = -1;

    explicit File(Handle handle)
        : m_handle(handle)
    {
    }

    Handle m_handle = Closed;
};

// While one lives, File::close() on Windows hands the handle to a thread of its own, which closes
// it: under Wine a close waits for Wine's server with a lock held that every other close and every
// first read of a file in the process waits for, so threads that read many files would wait for each
// other's closes. finish() and the end wait until every handle so handed over is closed; several may
// live at once, on any threads. On Linux, where a close costs little, it changes nothing.
class LateCloses
{
public:
    LateCloses();
    ~LateCloses();
    LateCloses(const LateCloses&) = delete;
    LateCloses& operator=(const LateCloses&) = delete;

    // Ends it early: waits until every file closed so far while a LateCloses lived is closed.
    void finish();

private:
    bool m_finished = false;
};

} // namespace talvento::platform
