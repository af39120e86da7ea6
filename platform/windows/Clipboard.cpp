/*
 * Copies the clipboard's CF_TEXT bytes, unconverted. No value means the clipboard never opened; an
 * empty string also covers a clipboard without such text.
 */
#include "platform/Clipboard.h"

#include "platform/windows/Windows.h"

#include <cstring>

namespace talvento::platform {

namespace {

constexpr int OpenAttempts = 10;
constexpr DWORD OpenPauseMs = 20;

} // namespace

std::optional<std::string> readAnsiClipboardText()
{
    // Another program may hold the clipboard open for a moment.
    bool opened = false;
    // Ten failed tries with 20 ms after each give up after about 200 ms.
    for (int attempt = 0; attempt < OpenAttempts && !opened; ++attempt) {
        opened = ::OpenClipboard(nullptr) != FALSE;
        if (!opened) {
            ::Sleep(OpenPauseMs);
        }
    }
    if (!opened) {
        return std::nullopt;
    }
    std::string text;
    if (const HANDLE data = ::GetClipboardData(CF_TEXT)) {
        if (const auto* bytes = static_cast<const char*>(::GlobalLock(data))) {
            // The block can be larger than its text, so the copy ends at the first zero byte, or
            // at the block's end if there is none.
            text.assign(bytes, ::strnlen(bytes, ::GlobalSize(data)));
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

} // namespace talvento::platform
