#pragma once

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

// A path as the file system names it.
inline std::string toPathBytes(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

// The text of an error: the system's messages and the paths in them are in the locale's encoding.
inline QString fromErrorText(const char* text)
{
    return QString::fromLocal8Bit(text);
}

} // namespace talvento
