#pragma once

#include <system_error>

namespace talvento::platform {

// The category of the system's own error numbers (errno on Linux, GetLastError() on Windows). Its
// messages are the system's descriptions (strerror; FormatMessageW without its closing line break),
// and the common ones compare equal to their std::errc, so that callers can test for them.
const std::error_category& systemCategory();

inline std::error_code systemError(int code)
{
    return {code, systemCategory()};
}

// Failures that the layer itself finds.
enum class PlatformError
{
    // The source opened as something other than a file on disk: a folder, a pipe, a device (such
    // as the one a name like nul.htm opens on Windows). It is never read.
    NotADiskFile = 1,
};

const std::error_category& platformCategory();

inline std::error_code make_error_code(PlatformError error)
{
    return {static_cast<int>(error), platformCategory()};
}

} // namespace talvento::platform

template <>
struct std::is_error_code_enum<talvento::platform::PlatformError> : std::true_type
{
};
