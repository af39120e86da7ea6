#pragma once

#include <optional>
#include <string>

namespace talvento::platform {

// The clipboard's text as a Windows text box pastes it: the system's ANSI text (CF_TEXT, which the
// system makes from the Unicode text where a program gave only that, in the user's ANSI code
// page), its bytes as they stand up to its end. Empty when the clipboard holds no text; nothing
// where the clipboard cannot be opened, or on Linux, where the X clipboard and Qt's serve.
std::optional<std::string> readAnsiClipboardText();

} // namespace talvento::platform
