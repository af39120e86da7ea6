#pragma once

// The scheme and login rules of --keep written out plainly, line by line, for the tests and the
// fuzzer to compare the streaming recognizer against; nothing here comes from the program's code.

#include "tests/common/ReferenceRules.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvento::reference {

// One valid entry as found, with what was written around it: "entry scheme user pass", the
// parts that are missing left empty ("1.2.3.4:80 socks5  ").
using KeptEntries = std::vector<std::string>;

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The pattern's match that begins at i: its end, or npos. Each address number is the whole run of
// digits up to its separator; the port takes up to five digits.
inline std::size_t matchAt(std::string_view line, std::size_t i)
{
    std::size_t at = i;
    for (int number = 0; number < 4; ++number) {
        std::size_t digits = 0;
        while (at < line.size() && isDigit(line[at])) {
            ++at;
            ++digits;
        }
        if (digits < 1 || digits > 3 || at == line.size() || line[at] != (number < 3 ? '.' : ':')) {
            return std::string_view::npos;
        }
        ++at;
    }
    std::size_t digits = 0;
    while (at < line.size() && isDigit(line[at]) && digits < 5) {
        ++at;
        ++digits;
    }
    return digits == 0 ? std::string_view::npos : at;
}

inline bool anyMatch(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (matchAt(text, i) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

inline bool isLoginChar(char c)
{
    const std::string_view refused = "@:/,;\"'`<>|";
    return c >= 0x21 && c <= 0x7e && refused.find(c) == std::string_view::npos;
}

inline std::string lowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

inline bool isDottedQuad(std::string_view part)
{
    const std::size_t end = matchAt(std::string(part) + ":0", 0);
    return end == part.size() + 2;
}

inline bool isListKind(std::string_view user, std::string_view pass)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (user.size() != 2 || !letter(user[0]) || !letter(user[1])) {
        return false;
    }
    for (const char* kind : {"http", "https", "socks", "socks4", "socks4a", "socks5", "socks5h", "elite", "anonymous",
                             "anon", "transparent", "high", "distorting", "noa", "anm", "hia"}) {
        if (lowerCase(pass) == kind) {
            return true;
        }
    }
    return false;
}

// The longest run of login characters at the end of text.
inline std::size_t loginRunBefore(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && isLoginChar(text[text.size() - 1 - n])) {
        ++n;
    }
    return n;
}

// before: the line from the end of the previous match (or its start) up to the entry; atStart:
// whether that is the line's start. Sets scheme (empty when none); false when a "/" ends it that is
// not a proxy's scheme.
inline bool schemeOf(std::string_view before, bool atStart, std::string& scheme)
{
    scheme.clear();
    if (before.empty() || before.back() != '/') {
        return true;
    }
    if (!before.ends_with("://")) {
        return false;
    }
    const std::string_view head = before.substr(0, before.size() - 3);
    for (const char* name : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
        const std::string_view known(name);
        if (head.size() < known.size() || lowerCase(head.substr(head.size() - known.size())) != known) {
            continue;
        }
        const std::string_view rest = head.substr(0, head.size() - known.size());
        if (rest.empty() ? atStart
                         : std::string_view("+-.").find(rest.back()) == std::string_view::npos && !isDigit(rest.back())
                    && !((rest.back() | 0x20) >= 'a' && (rest.back() | 0x20) <= 'z')) {
            scheme = known;
            return true;
        }
    }
    return false;
}

inline std::string keptLine(std::string_view entry, std::string_view scheme, std::string_view user,
                            std::string_view pass)
{
    return std::string(entry) + " " + std::string(scheme) + " " + std::string(user) + " " + std::string(pass);
}

// The valid entries of one line, left to right, with their forms.
inline void keptInLine(std::string_view line, KeptEntries& out)
{
    std::size_t previousEnd = 0;
    bool first = true;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t end = matchAt(line, i);
        if (end == std::string_view::npos) {
            ++i;
            continue;
        }
        const std::string_view entry = line.substr(i, end - i);
        const std::string_view before = line.substr(previousEnd, i - previousEnd);
        const bool atStart = first;
        previousEnd = end;
        first = false;
        const std::size_t begin = i;
        i = end;
        if (!inRange(entry)) {
            continue;
        }
        std::string scheme;
        if (before.ends_with('@')) {
            const std::string_view head = before.substr(0, before.size() - 1);
            const std::size_t passLength = loginRunBefore(head);
            if (passLength == 0 || passLength > 256 || passLength == head.size()
                || head[head.size() - passLength - 1] != ':') {
                out.push_back(keptLine(entry, "", "", ""));
                continue;
            }
            const std::string_view pass = head.substr(head.size() - passLength);
            const std::string_view rest = head.substr(0, head.size() - passLength - 1);
            const std::size_t userLength = loginRunBefore(rest);
            const std::string_view user = rest.substr(rest.size() - userLength);
            const std::string_view left = rest.substr(0, rest.size() - userLength);
            const bool delimited = left.empty() ? atStart : left.back() != ':' && left.back() != '@';
            if (userLength == 0 || userLength > 256 || !delimited || isDottedQuad(user) || isDottedQuad(pass)
                || !schemeOf(left, atStart, scheme)) {
                out.push_back(keptLine(entry, "", "", ""));
                continue;
            }
            out.push_back(keptLine(entry, scheme, user, pass));
            continue;
        }
        if (!schemeOf(before, atStart, scheme)) {
            out.push_back(keptLine(entry, "", "", ""));
            continue;
        }
        std::string_view user;
        std::string_view pass;
        const std::string_view after = line.substr(end);
        if (after.starts_with(':')) {
            std::size_t u = 1;
            while (u < after.size() && isLoginChar(after[u])) {
                ++u;
            }
            std::size_t p = u + 1;
            while (p < after.size() && isLoginChar(after[p])) {
                ++p;
            }
            const std::string_view ends = " \t\n\v\f\r,;\"'`<|";
            const bool closed = p >= after.size() || ends.find(after[p]) != std::string_view::npos;
            if (u > 1 && u - 1 <= 256 && u < after.size() && after[u] == ':' && p > u + 1 && p - u - 1 <= 256
                && closed) {
                const std::string_view u0 = after.substr(1, u - 1);
                const std::string_view p0 = after.substr(u + 1, p - u - 1);
                if (!isDottedQuad(u0) && !isDottedQuad(p0) && !isListKind(u0, p0)
                    && !anyMatch(after.substr(1, p - 1))) {
                    user = u0;
                    pass = p0;
                }
            }
        }
        out.push_back(keptLine(entry, scheme, user, pass));
        (void)begin;
    }
}

// Every line of a text (cut at CR and LF; the text ends at its first NUL).
inline KeptEntries keptInText(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    KeptEntries out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t stop = std::min(text.find_first_of("\r\n", start), text.size());
        keptInLine(text.substr(start, stop - start), out);
        start = stop + 1;
    }
    return out;
}

} // namespace talvento::reference
