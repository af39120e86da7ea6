#pragma once

#include "platform/SystemError.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <windows.h>

namespace talvento::platform::detail {

// Paths and text are UTF-8 inside the program and wide at the system's calls.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// path as every file call is given it (windowsSystemPath), from the current folder when relative.
std::wstring systemPath(const std::string& path);

// What the last failed call left in GetLastError().
inline std::error_code lastError()
{
    return systemError(static_cast<int>(::GetLastError()));
}

inline HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// A handle closed when it goes.
class OwnedHandle
{
public:
    explicit OwnedHandle(HANDLE handle)
        : m_handle(handle)
    {
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle()
    {
        if (valid()) {
            ::CloseHandle(m_handle);
        }
    }

    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace talvento::platform::detail
