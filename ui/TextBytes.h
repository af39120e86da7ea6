#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace talvento {

// The core works on bytes; the widgets on Unicode. These are the only crossings.

// Text of a text box as UTF-8 bytes: a character outside ASCII never reads as a digit.
inline std::string toBytes(const QString& text)
{
    return text.toStdString();
}

inline QString fromBytes(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace talvento
