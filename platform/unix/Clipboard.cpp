/*
 * Reports no ANSI clipboard text here, whatever the clipboard holds.
 */
#include "platform/Clipboard.h"

namespace talvento::platform {

std::optional<std::string> readAnsiClipboardText()
{
    return std::nullopt;
}

} // namespace talvento::platform
