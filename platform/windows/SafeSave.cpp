#include "platform/SafeSave.h"

#include "platform/windows/Windows.h"

#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

namespace talvento::platform {

using detail::narrow;
using detail::OwnedHandle;
using detail::widen;

namespace {

constexpr int MaxNameAttempts = 100;
// WriteFile counts in 32 bits.
constexpr std::size_t MaxWrite = std::size_t {1} << 26;
// What a new file takes over from the one it replaces.
constexpr DWORD KeptAttributes
    = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

[[noreturn]] void throwCannotCreate(const std::string& shownPath, DWORD error)
{
    throw std::runtime_error("Cannot create file \"" + shownPath + "\". "
                             + systemError(static_cast<int>(error)).message());
}

[[noreturn]] void throwWriteError()
{
    throw std::runtime_error("Stream write error");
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

// The file that writing to path would reach: a symbolic link is followed to what it leads to,
// asked of the file itself, since Wine shows a link to a file made on Linux as a plain file. A
// link that leads nowhere is replaced itself.
std::wstring resolveLinks(const std::wstring& path)
{
    const OwnedHandle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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
    const OwnedHandle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid() && ::GetFileType(file.get()) != FILE_TYPE_DISK;
}

// Everything up to and including the last separator, or nothing.
std::wstring folderPart(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

bool writeAll(HANDLE file, std::string_view bytes)
{
    std::uint64_t done = 0;
    while (!bytes.empty()) {
        if (SaveFaults::failWrite && SaveFaults::failWrite(done)) {
            return false;
        }
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), MaxWrite)), &written, nullptr)) {
            return false;
        }
        bytes.remove_prefix(written);
        done += written;
    }
    return true;
}

// An open file that is removed again unless it is released.
class TemporaryFile
{
public:
    TemporaryFile(std::wstring path, HANDLE handle)
        : m_path(std::move(path))
        , m_handle(handle)
    {
    }
    TemporaryFile(TemporaryFile&& other) noexcept
        : m_path(std::exchange(other.m_path, std::wstring()))
        , m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE))
    {
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile()
    {
        if (m_handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_handle);
        }
        if (!m_path.empty()) {
            ::DeleteFileW(m_path.c_str());
        }
    }

    HANDLE handle() const { return m_handle; }
    const std::wstring& path() const { return m_path; }

    // Closing reports errors of delayed writes, so its result counts.
    bool close() { return ::CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE)) != 0; }

    void keep() { m_path.clear(); }

private:
    std::wstring m_path;
    HANDLE m_handle;
};

// A new file beside target, with the attributes given, shared with no other program; or nothing
// when its folder refuses one.
std::optional<TemporaryFile> createTemporaryFile(const std::wstring& target, DWORD attributes)
{
    const std::wstring folder = folderPart(target);
    const std::wstring name = target.substr(folder.size());
    if (name.empty()) {
        return std::nullopt;
    }
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t {seed()} << 32) ^ seed());
    static constexpr std::wstring_view Digits = L"0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        std::wstring candidate = folder + L"." + name + L".";
        std::uint64_t bits = random();
        for (int k = 0; k < 8; ++k, bits /= Digits.size()) {
            candidate += Digits[bits % Digits.size()];
        }
        candidate += L".tmp";
        const HANDLE handle = ::CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            attributes, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return TemporaryFile(std::move(candidate), handle);
        }
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether target can be replaced: not while another program holds it open without letting others
// delete it. Asked first, since Wine's ReplaceFileW leaves a file of its own behind when it fails.
bool mayBeReplaced(const std::wstring& target)
{
    const OwnedHandle file(::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid();
}

// Writes the bytes to temporary and puts it in the place of target: ReplaceFileW over a file,
// which keeps what the system keeps of it (its security, its creation time); a move where there
// is none. False when that is refused; a failed write throws, leaving target as it was.
bool replaceWith(TemporaryFile& temporary, const std::wstring& target, bool exists, std::string_view bytes)
{
    if (!writeAll(temporary.handle(), bytes) || !::FlushFileBuffers(temporary.handle()) || !temporary.close()) {
        throwWriteError();
    }
    if (exists) {
        if (::ReplaceFileW(target.c_str(), temporary.path().c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
            temporary.keep();
            return true;
        }
        // Without a backup name, this failure has already removed the target.
        if (::GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            return false;
        }
    }
    if (!::MoveFileExW(temporary.path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    temporary.keep();
    return true;
}

// What a plain save does: the file opened (made if need be) and emptied, then written, shared with
// no other program meanwhile. A failure part-way leaves what was written so far.
void writeInPlace(const std::wstring& target, const std::string& shownPath, DWORD attributes, std::string_view bytes)
{
    // CREATE_ALWAYS refuses a hidden or system file unless its attributes are asked for again.
    const HANDLE file
        = ::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throwCannotCreate(shownPath, ::GetLastError());
    }
    const bool written = writeAll(file, bytes);
    if (!(::CloseHandle(file) && written)) {
        throwWriteError();
    }
}

} // namespace

void saveFile(const std::string& path, std::string_view bytes)
{
    const std::wstring wide = widen(path);
    const std::string shownPath = narrow(fullPath(wide));
    const std::wstring target = resolveLinks(detail::systemPath(path));

    const DWORD existing = ::GetFileAttributesW(target.c_str());
    const bool exists = existing != INVALID_FILE_ATTRIBUTES;
    // A folder or a read-only file is refused at once, with what CreateFileW says of either.
    if (exists && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        throwCannotCreate(shownPath, ERROR_ACCESS_DENIED);
    }
    const DWORD kept = exists ? existing & KeptAttributes : 0;
    const DWORD attributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    // The new file has the attributes from its start, since Wine's ReplaceFileW does not carry them
    // over as Windows' does.
    if (!isDevice(target) && (!exists || mayBeReplaced(target))) {
        if (std::optional<TemporaryFile> temporary = createTemporaryFile(target, attributes)) {
            if (replaceWith(*temporary, target, exists, bytes)) {
                return;
            }
        }
    }
    writeInPlace(target, shownPath, attributes, bytes);
}

} // namespace talvento::platform
