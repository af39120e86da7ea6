// The system's calls of a save on Windows: platform/SafeSave.cpp takes the steps.

#include "platform/SaveSystem.h"
#include "platform/windows/Windows.h"

#include <algorithm>

namespace talvento::platform::detail {

namespace {

// WriteFile counts in 32 bits.
constexpr std::size_t MaxWrite = std::size_t {1} << 26;
// What a new file takes over from the one it replaces.
constexpr DWORD KeptAttributes
    = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

int resultOf(BOOL done)
{
    return done ? 0 : static_cast<int>(::GetLastError());
}

std::wstring fullPath(const std::wstring& path)
{
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return path;
    }
    full.resize(length);
    return full;
}

HANDLE openForQuery(const std::wstring& path, DWORD access)
{
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The file that writing to path would reach: a symbolic link is followed to what it leads to,
// asked of the file itself, since Wine shows a link to a file made on Linux as a plain file. A
// link that leads nowhere is replaced itself.
std::wstring resolveLinks(const std::wstring& path)
{
    const OwnedHandle file(openForQuery(path, 0));
    if (!file.valid()) {
        return path;
    }
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return path;
        }
        if (length < final.size()) {
            final.resize(length);
            break;
        }
        final.resize(length + 1);
    }
    // The answer is a \\?\ path, the form the other calls are given.
    return final;
}

// A device (nul, or con.txt, which opens the console) cannot be replaced; it receives the bytes.
bool isDevice(const std::wstring& path)
{
    const OwnedHandle file(openForQuery(path, 0));
    return file.valid() && ::GetFileType(file.get()) != FILE_TYPE_DISK;
}

DWORD attributesFor(const SaveTarget& target)
{
    return target.attributes != 0 ? target.attributes : FILE_ATTRIBUTE_NORMAL;
}

} // namespace

const SaveHandle NoSaveHandle = reinterpret_cast<SaveHandle>(INVALID_HANDLE_VALUE);

// The save's own names carry the \\?\ form of the calls; the user is shown the plain one.
std::string absoluteName(const std::string& path)
{
    std::wstring full = fullPath(widen(path));
    if (full.starts_with(L"\\\\?\\UNC\\")) {
        full = L"\\\\" + full.substr(8);
    } else if (full.starts_with(L"\\\\?\\")) {
        full = full.substr(4);
    }
    return narrow(full);
}

std::string folderPart(const std::string& path)
{
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

int inspectSaveTarget(const std::string& path, SaveTarget& target)
{
    target.shownPath = absoluteName(path);
    target.path = narrow(resolveLinks(systemPath(path)));
    const DWORD existing = ::GetFileAttributesW(systemPath(target.path).c_str());
    target.exists = existing != INVALID_FILE_ATTRIBUTES;
    // A folder or a read-only file is refused at once, with what CreateFileW says of either.
    if (target.exists && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    // The new file has the attributes from its start, since Wine's ReplaceFileW does not carry them
    // over as Windows' does.
    target.attributes = target.exists ? existing & KeptAttributes : 0;
    target.inPlaceOnly = isDevice(systemPath(target.path));
    return 0;
}

// Scanners and indexers open files for a moment, reading and letting others read and write but not
// delete or rename; a file whose deletion is pending denies access until its last handle closes.
// A read-only file is refused before any of this.
bool isPassingError(int error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_ACCESS_DENIED:
        return true;
    default:
        return false;
    }
}

bool isNameTaken(int error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Asked first, since Wine's ReplaceFileW leaves a file of its own behind when it fails.
int checkReplaceable(const SaveTarget& target)
{
    const OwnedHandle file(openForQuery(systemPath(target.path), DELETE));
    return resultOf(file.valid());
}

// Open to no other program, except to be deleted: an interrupt removes it from another thread.
int createNewFile(const std::string& path, const SaveTarget& target, SaveHandle& handle)
{
    const HANDLE file = ::CreateFileW(systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, attributesFor(target), nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return static_cast<int>(::GetLastError());
    }
    handle = reinterpret_cast<SaveHandle>(file);
    return 0;
}

int writeToFile(SaveHandle handle, std::string_view bytes, std::size_t& written)
{
    DWORD count = 0;
    if (!::WriteFile(handleOf(handle), bytes.data(), static_cast<DWORD>(std::min(bytes.size(), MaxWrite)), &count,
                     nullptr)) {
        return static_cast<int>(::GetLastError());
    }
    written = count;
    return 0;
}

int flushFile(SaveHandle handle)
{
    return resultOf(::FlushFileBuffers(handleOf(handle)));
}

int closeFile(SaveHandle handle)
{
    return resultOf(::CloseHandle(handleOf(handle)));
}

// ReplaceFileW keeps what the system keeps of the file (its security, its creation time). With a
// backup name, every failure leaves the old file at one of two names the save knows.
int replaceFile(const std::string& target, const std::string& replacement, const std::string& backup)
{
    return resultOf(::ReplaceFileW(systemPath(target).c_str(), systemPath(replacement).c_str(),
                                   systemPath(backup).c_str(),
                                   REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr));
}

int moveFile(const std::string& from, const std::string& to)
{
    return resultOf(::MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

int removeFile(const std::string& path)
{
    return resultOf(::DeleteFileW(systemPath(path).c_str()));
}

bool fileExists(const std::string& path)
{
    if (::GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// MOVEFILE_WRITE_THROUGH has made the move durable already.
void settleFolder(const std::string&) { }

// Shared with no other program while it is written.
int openInPlace(const SaveTarget& target, SaveHandle& handle)
{
    // CREATE_ALWAYS refuses a hidden or system file unless its attributes are asked for again.
    const HANDLE file = ::CreateFileW(systemPath(target.path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, attributesFor(target), nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return static_cast<int>(::GetLastError());
    }
    handle = reinterpret_cast<SaveHandle>(file);
    return 0;
}

} // namespace talvento::platform::detail
