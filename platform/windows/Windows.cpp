#include "platform/windows/Windows.h"

#include "platform/WindowsPath.h"

#include <climits>

namespace talvento::platform::detail {

// Text that does not convert (bytes that are no UTF-8, a lone surrogate in a name) comes out with
// U+FFFD in its place: such a name then names nothing, and its open fails.
std::wstring widen(std::string_view text)
{
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring systemPath(const std::string& path)
{
    std::wstring current(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
        if (length < current.size()) {
            current.resize(length);
            break;
        }
        current.resize(length);
    }
    return widen(windowsSystemPath(path, narrow(current)));
}

} // namespace talvento::platform::detail
