#pragma once

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace talvento {

// The X clipboard's text as the UTF-8 bytes its owner gives, read on a connection of our own.
// Qt's clipboard reads a big clipboard in small steps through its event queue, and only hands it
// over as UTF-16 text; this reads it as fast as the owner sends it, and as it was sent.
//
// Nothing when that cannot be done and Qt's clipboard must serve: not on X11, this process owns
// the clipboard (it could not answer while the window's thread waits here), the owner offers no
// UTF-8 text, or it stops answering. An empty clipboard gives no bytes.
std::optional<QByteArray> readX11ClipboardUtf8(int timeoutMs = 5000);

// The same, handing each piece to take as the owner sends it, while the owner readies the next;
// expect hears first of the bytes that the owner announces (at least that many come, or fewer
// when it breaks off). False as above, after which the pieces given are no text to use.
struct ClipboardPieces
{
    std::function<void(std::size_t bytes)> expect;
    std::function<void(std::string_view piece)> take;
};
bool readX11ClipboardUtf8(const ClipboardPieces& pieces, int timeoutMs = 5000);

} // namespace talvento
