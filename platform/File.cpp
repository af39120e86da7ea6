/*
 * Opens a path for reading but hands it over only if the opened handle is a disk file, and moves
 * handles so that one File closes each.
 */
#include "platform/File.h"

#include <utility>

namespace talvento::platform {

Result<File> File::openDiskFile(const std::string& path)
{
    Result<File> file = openForReading(path);
    if (!file) {
        return file;
    }
    const Result<FileKind> kind = file->kind();
    if (!kind) {
        return kind.error();
    }
    if (*kind != FileKind::DiskFile) {
        return make_error_code(PlatformError::NotADiskFile);
    }
    return file;
}

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, Closed))
{
}

File& File::operator=(File&& other) noexcept
{
    // Without this test, self-assignment would close the handle it should keep.
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, Closed);
    }
    return *this;
}

File::~File()
{
    close();
}

} // namespace talvento::platform
