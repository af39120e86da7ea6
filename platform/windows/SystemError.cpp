/*
 * Gives Windows error numbers a std::error_category, so that they carry the system's own text and
 * still compare equal to portable std::errc conditions. One shared category object serves every
 * caller.
 */
#include "platform/SystemError.h"

#include "platform/windows/Windows.h"

#include <string>

namespace talvento::platform {

namespace {

// GetLastError()'s numbers, described by FormatMessageW.
class WindowsCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override
    {
        wchar_t* buffer = nullptr;
        // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
        // cast pointer, so LocalFree must release it. IGNORE_INSERTS leaves placeholders such as
        // %1 as they are, since no arguments are passed.
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
        // A number without a system description gets no buffer, so there is nothing to free here.
        if (length == 0) {
            return "Error " + std::to_string(code);
        }
        std::wstring_view text(buffer, length);
        // Its descriptions end in a line break, which a message built around them does not want.
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
            text.remove_suffix(1);
        }
        std::string utf8 = detail::narrow(text);
        ::LocalFree(buffer);
        return utf8;
    }

    std::error_condition default_error_condition(int code) const noexcept override
    {
        // Several Windows numbers fold into one condition: ERROR_FILE_NOT_FOUND (2) and
        // ERROR_PATH_NOT_FOUND (3) both equal no_such_file_or_directory, so portable code needs a
        // single comparison.
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return std::errc::no_such_file_or_directory;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::errc::permission_denied;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::errc::file_exists;
        // A pipe whose reader has gone: ERROR_NO_DATA from Windows' own pipes, ERROR_PIPE_NOT_CONNECTED
        // from others (Wine's, for a Linux pipe).
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return std::errc::broken_pipe;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::errc::no_space_on_device;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return std::errc::not_enough_memory;
        case ERROR_DIRECTORY:
            return std::errc::not_a_directory;
        case ERROR_FILENAME_EXCED_RANGE:
            return std::errc::filename_too_long;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return std::errc::invalid_argument;
        default:
            // An unlisted number stays a condition of this category, so it equals no std::errc
            // value.
            return {code, *this};
        }
    }
};

} // namespace

const std::error_category& systemCategory()
{
    // Categories compare by address, so codes match only if all share this one object; its first
    // use initializes it, safely across threads.
    static const WindowsCategory category;
    return category;
}

} // namespace talvento::platform
