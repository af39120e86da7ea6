#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace talvento {

// The core works on bytes; the widgets on Unicode. These are the only crossings.

// Text of a text box as UTF-8 bytes, left in Qt's array: a character outside ASCII never reads as
// a digit, and a copy into a string would cost a second pass over every byte.
inline QByteArray toUtf8Bytes(QStringView text)
{
    return text.toUtf8();
}

// Texts of the core (activity texts, messages, names of files) for the window.
inline QString fromBytes(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Result entries are digits, full stops and colons: one byte is one character, both ways, and
// Latin-1 reads them as UTF-8 does, only faster.
inline QString fromEntryBytes(std::string_view entries)
{
    return QString::fromLatin1(entries.data(), static_cast<qsizetype>(entries.size()));
}

// A path as the core hands it to the system. On Windows the core takes UTF-8 and names files
// through the system's wide-character calls, so a name in any language reaches it whole (Qt's
// encodeName would go through the ANSI code page), and with the system's own separators, which
// the core and the activity panel expect (Qt's paths have "/"). Elsewhere: the name's bytes.
inline std::string toPathBytes(const QString& path)
{
#ifdef Q_OS_WIN
    const QByteArray name = QDir::toNativeSeparators(path).toUtf8();
#else
    const QByteArray name = QFile::encodeName(path);
#endif
    return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

// The text of an error. On Windows the core gives the system's messages and the paths in them as
// UTF-8; elsewhere they are in the locale's encoding.
inline QString fromErrorText(const char* text)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(text);
#else
    return QString::fromLocal8Bit(text);
#endif
}

} // namespace talvento
