#pragma once

// For tests and fuzzing: a text written in the forms that the decoding read takes apart again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvento::test {

// One code unit a byte, with or without the byte-order mark.
inline std::string utf16(std::string_view text, bool big, bool mark)
{
    std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : text) {
        out += big ? '\0' : c;
        out += big ? c : '\0';
    }
    return out;
}

// Every byte that is no plain letter as =XX, and a soft break after every character.
inline std::string quotedPrintable(std::string_view text, std::string_view softBreak)
{
    constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '=' || byte < 32 || byte > 126) {
            out += {'=', Hex[byte >> 4], Hex[byte & 15]};
        } else {
            out += c;
        }
        out.append("=").append(softBreak);
    }
    return out;
}

// In lines of lineLength letters, CR LF after each.
inline std::string base64(std::string_view text, std::size_t lineLength = 76)
{
    constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        std::uint32_t bits = 0;
        const std::size_t n = std::min<std::size_t>(3, text.size() - i);
        for (std::size_t k = 0; k < 3; ++k) {
            bits = bits << 8 | (k < n ? static_cast<unsigned char>(text[i + k]) : 0U);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= n ? Alphabet[bits >> (18 - 6 * k) & 63] : '=';
        }
        column += 4;
        if (column >= lineLength) {
            out += "\r\n";
            column = 0;
        }
    }
    return out;
}

} // namespace talvento::test
