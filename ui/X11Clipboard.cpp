#include "ui/X11Clipboard.h"

#include <QByteArrayView>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace talvento {

namespace {

struct FreeReply
{
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    const auto length = static_cast<std::uint16_t>(std::strlen(name));
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, length, name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The next event of one of the kinds a transfer waits for, or nothing once the deadline has passed
// or the connection has broken.
Reply<xcb_generic_event_t> waitForEvent(xcb_connection_t* connection, std::uint8_t kind, const QDeadlineTimer& deadline)
{
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7f) == kind) {
                return owned;
            }
        }
        if (xcb_connection_has_error(connection) != 0 || deadline.hasExpired()) {
            return nullptr;
        }
        pollfd descriptor {xcb_get_file_descriptor(connection), POLLIN, 0};
        const auto waitMs = static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000));
        ::poll(&descriptor, 1, waitMs);
    }
}

class Transfer
{
public:
    Transfer(xcb_connection_t* connection, xcb_window_t window, int timeoutMs, const ClipboardPieces& pieces)
        : m_connection(connection)
        , m_window(window)
        , m_timeoutMs(timeoutMs)
        , m_pieces(pieces)
    {
    }

    bool read()
    {
        const xcb_atom_t clipboard = intern(m_connection, "CLIPBOARD");
        const xcb_atom_t utf8 = intern(m_connection, "UTF8_STRING");
        m_textTypes = {utf8, XCB_ATOM_STRING};
        m_incr = intern(m_connection, "INCR");
        m_property = intern(m_connection, "TALVENTO_CLIPBOARD");
        if (clipboard == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE || m_incr == XCB_ATOM_NONE
            || m_property == XCB_ATOM_NONE) {
            return false;
        }
        const Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, clipboard), nullptr));
        if (!owner) {
            return false;
        }
        if (owner->owner == XCB_WINDOW_NONE) {
            return true;
        }
        xcb_convert_selection(m_connection, m_window, clipboard, utf8, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        const Reply<xcb_generic_event_t> event = waitForEvent(m_connection, XCB_SELECTION_NOTIFY, deadline());
        if (!event || reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_ATOM_NONE) {
            return false;
        }
        const Reply<xcb_get_property_reply_t> first = property(0, true);
        if (!first) {
            return false;
        }
        if (first->type == m_incr) {
            return readIncrementally(*first);
        }
        return isText(*first) && giveAll(*first);
    }

private:
    QDeadlineTimer deadline() const { return QDeadlineTimer(m_timeoutMs); }

    // A property is read in slices small enough that each reply takes the heap memory the last
    // one freed, still in the cache, where a reply of a whole piece gets pages mapped afresh.
    static constexpr std::uint32_t SliceWords = 16 * 1024;
    static constexpr std::uint32_t SliceBytes = 4 * SliceWords;

    xcb_get_property_cookie_t askProperty(std::uint32_t slice, bool remove)
    {
        return xcb_get_property(m_connection, remove ? 1 : 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY,
                                slice * SliceWords, SliceWords);
    }

    Reply<xcb_get_property_reply_t> property(std::uint32_t slice, bool remove)
    {
        return Reply<xcb_get_property_reply_t>(
            xcb_get_property_reply(m_connection, askProperty(slice, remove), nullptr));
    }

    // Gives a property whose first slice is `first`, asked for with removal: the rest is asked
    // for at once, and the last request, the one that reaches the end, removes the property.
    bool giveAll(const xcb_get_property_reply_t& first)
    {
        give(first);
        const std::uint32_t slices = (first.bytes_after + SliceBytes - 1) / SliceBytes;
        if (slices == 0) {
            return true;
        }
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(slices);
        for (std::uint32_t slice = 1; slice <= slices; ++slice) {
            cookies.push_back(askProperty(slice, true));
        }
        xcb_flush(m_connection);
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookies[i], nullptr));
            if (!reply || reply->type != first.type || !isText(*reply)) {
                for (std::size_t rest = i + 1; rest < cookies.size(); ++rest) {
                    xcb_discard_reply(m_connection, cookies[rest].sequence);
                }
                return false;
            }
            give(*reply);
        }
        return true;
    }

    // Some owners answer every request with the one kind of text they hold. Latin-1 text passes as
    // well as UTF-8: the two agree on every ASCII byte, and no other byte can be part of an address.
    bool isText(const xcb_get_property_reply_t& reply) const
    {
        return reply.format == 8 && (reply.type == m_textTypes[0] || reply.type == m_textTypes[1]);
    }

    static QByteArrayView value(const xcb_get_property_reply_t& reply)
    {
        return {static_cast<const char*>(xcb_get_property_value(&reply)), xcb_get_property_value_length(&reply)};
    }

    void give(const xcb_get_property_reply_t& reply) const
    {
        const QByteArrayView bytes = value(reply);
        if (!bytes.isEmpty()) {
            m_pieces.take(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
        }
    }

    // The owner sends a big text in pieces, each once the last one has been taken; an empty piece
    // ends it. The first property holds a lower bound of the size, and its removal (by the read)
    // starts the transfer. A piece is removed by the request that reads its end, so the owner
    // sends the next while this one is used.
    bool readIncrementally(const xcb_get_property_reply_t& announcement)
    {
        if (xcb_get_property_value_length(&announcement) >= 4 && m_pieces.expect) {
            std::uint32_t size = 0;
            std::memcpy(&size, xcb_get_property_value(&announcement), sizeof size);
            m_pieces.expect(std::min<std::uint32_t>(size, 1U << 30));
        }
        for (;;) {
            const Reply<xcb_generic_event_t> event = waitForEvent(m_connection, XCB_PROPERTY_NOTIFY, deadline());
            if (!event) {
                return false;
            }
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->atom != m_property || notify->state != XCB_PROPERTY_NEW_VALUE) {
                continue;
            }
            const Reply<xcb_get_property_reply_t> piece = property(0, true);
            if (!piece) {
                return false;
            }
            if (xcb_get_property_value_length(piece.get()) == 0) {
                return true;
            }
            if (!isText(*piece) || !giveAll(*piece)) {
                return false;
            }
        }
    }

    xcb_connection_t* const m_connection;
    const xcb_window_t m_window;
    const int m_timeoutMs;
    std::array<xcb_atom_t, 2> m_textTypes {};
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    const ClipboardPieces& m_pieces;
};

} // namespace

std::optional<QByteArray> readX11ClipboardUtf8(int timeoutMs)
{
    QByteArray bytes;
    const ClipboardPieces pieces {
        [&bytes](std::size_t size) { bytes.reserve(static_cast<qsizetype>(size)); },
        [&bytes](std::string_view piece) { bytes.append(piece.data(), static_cast<qsizetype>(piece.size())); },
    };
    if (!readX11ClipboardUtf8(pieces, timeoutMs)) {
        return std::nullopt;
    }
    return bytes;
}

bool readX11ClipboardUtf8(const ClipboardPieces& pieces, int timeoutMs)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::clipboard()->ownsClipboard()) {
        return false;
    }
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()) != 0) {
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return false;
    }
    const xcb_window_t window = xcb_generate_id(connection.get());
    const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);
    return Transfer(connection.get(), window, timeoutMs, pieces).read();
}

} // namespace talvento
