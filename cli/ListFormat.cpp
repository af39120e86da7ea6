/*
 * Writes entries as text in a named form or by a template, appending to a string the caller owns.
 * parse() settles the form once; for a template it cuts the text into literal and field pieces,
 * which line() then replays for each entry. The caller brackets the lines with begin() and end(),
 * and asks holds() first, since line() writes what it is given without that test. The object
 * counts its lines and never resets the count, which JSON needs for its commas, so one object
 * serves one JSON list.
 */
#include "cli/ListFormat.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace talvento {

ListEntry ListEntry::of(std::string_view entry)
{
    ListEntry parts;
    parts.entry = entry;
    const std::size_t colon = entry.rfind(':');
    parts.ip = entry.substr(0, colon);
    parts.port = entry.substr(colon + 1);
    for (const char c : parts.port) {
        parts.portValue = parts.portValue * 10 + static_cast<unsigned>(c - '0');
    }
    return parts;
}

namespace {

// Plain ranges rather than isalnum(), whose answer depends on the locale and which is undefined
// for a negative char.
bool unreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// A user name or password inside a URL: every byte that could end it, or that a URL cannot
// hold, percent-encoded.
void appendUrlPart(std::string& out, std::string_view part)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (const char c : part) {
        if (unreserved(c)) {
            out.push_back(c);
        } else {
            // Where char is signed, a byte from 0x80 up is negative and would index outside Hex.
            // As unsigned, "@" (0x40) gives %40 and 0xC3 gives %C3.
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(Hex[byte >> 4]);
            out.push_back(Hex[byte & 15]);
        }
    }
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a"b becomes "a""b".
void appendCsvField(std::string& out, std::string_view field)
{
    if (field.empty()) {
        return;
    }
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

// Bytes from 0x80 up pass through unchanged, so the output is valid UTF-8 only if the text is.
void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            out.append("\\u00");
            out.push_back(Hex[byte >> 4]);
            out.push_back(Hex[byte & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// Changes ASCII letters alone, whatever the locale.
void appendLower(std::string& out, std::string_view text)
{
    for (const char c : text) {
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
}

} // namespace

// A name must match whole and in lower case; other text is read as a template. "{ip}:{port}"
// becomes three pieces: Ip, the text ":", Port.
ListFormat ListFormat::parse(std::string_view text)
{
    ListFormat format;
    static constexpr std::array<std::pair<std::string_view, Named>, 4> Names = {{
        {"url", Named::Url},
        {"proxychains", Named::Proxychains},
        {"csv", Named::Csv},
        {"json", Named::Json},
    }};
    for (const auto& [name, named] : Names) {
        if (text == name) {
            format.m_named = named;
            return format;
        }
    }
    static constexpr std::array<std::pair<std::string_view, Field>, 6> Fields = {{
        {"ip", Field::Ip},
        {"port", Field::Port},
        {"entry", Field::Entry},
        {"scheme", Field::Scheme},
        {"user", Field::User},
        {"pass", Field::Pass},
    }};
    std::string literal;
    bool anyField = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Doubled braces are tested before fields, so "{{ip}}" is the literal text {ip} and names
        // no field, while "{{{ip}}}" is the address between braces.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal.push_back(c);
            ++i;
            continue;
        }
        // The brace that closes a field never gets here, as the loop jumps past it.
        if (c == '}') {
            throw std::invalid_argument("--format: '}' without '{' (write }} for a brace)");
        }
        if (c != '{') {
            literal.push_back(c);
            continue;
        }
        const std::size_t close = text.find('}', i + 1);
        if (close == std::string_view::npos) {
            throw std::invalid_argument("--format: '{' without '}' (write {{ for a brace)");
        }
        const std::string_view name = text.substr(i + 1, close - i - 1);
        const auto known = std::find_if(Fields.begin(), Fields.end(), [&](const auto& f) { return f.first == name; });
        if (known == Fields.end()) {
            throw std::invalid_argument("--format: unknown field '{" + std::string(name)
                                        + "}'; the fields are {ip} {port} {entry} {scheme} {user} {pass}");
        }
        // The text gathered so far has to go in ahead of the field to keep the template's order. A
        // moved-from string has no specified content, so clear() makes it empty again for the next
        // stretch.
        if (!literal.empty()) {
            format.m_pieces.push_back({Field::Text, std::move(literal)});
            literal.clear();
        }
        format.m_pieces.push_back({known->second, {}});
        anyField = true;
        i = close;
    }
    // A misspelt form name ends here too, having been read as literal text, as does an empty
    // argument.
    if (!anyField) {
        throw std::invalid_argument("--format takes url, proxychains, csv, json or a template with a field such as "
                                    "{ip}, not '"
                                    + std::string(text) + "'");
    }
    if (!literal.empty()) {
        format.m_pieces.push_back({Field::Text, std::move(literal)});
    }
    return format;
}

// JSON's bracket has no line break after it because line() and end() both start with one; an empty
// list is thus "[", a line break and "]".
void ListFormat::begin(std::string& out) const
{
    if (m_named == Named::Csv) {
        out.append("ip,port,scheme,user,pass\r\n");
    } else if (m_named == Named::Json) {
        out.append("[");
    }
}

// A tab is refused as well as a space or "#". The address and port are not tested.
bool ListFormat::holds(const ListEntry& entry) const
{
    if (m_named != Named::Proxychains) {
        return true;
    }
    const auto fits = [](std::string_view part) { return part.find_first_of(" \t#") == std::string_view::npos; };
    return fits(entry.user) && fits(entry.pass);
}

void ListFormat::line(std::string& out, const ListEntry& entry)
{
    switch (m_named) {
    case Named::Template:
        // Values go in as they are, with no quoting or escaping, and an empty one leaves the text
        // around it in place: "{scheme}://{ip}" without a scheme starts with "://".
        for (const Piece& piece : m_pieces) {
            switch (piece.field) {
            case Field::Text:
                out.append(piece.text);
                break;
            case Field::Ip:
                out.append(entry.ip);
                break;
            case Field::Port:
                out.append(entry.port);
                break;
            case Field::Entry:
                out.append(entry.entry);
                break;
            case Field::Scheme:
                out.append(entry.scheme);
                break;
            case Field::User:
                out.append(entry.user);
                break;
            case Field::Pass:
                out.append(entry.pass);
                break;
            }
        }
        out.push_back('\n');
        break;
    case Named::Url:
        if (!entry.scheme.empty()) {
            out.append(entry.scheme).append("://");
        }
        // Either half of a login is enough for the "@". A user alone gives "u@", a password alone
        // ":p@", so the password cannot be taken for a user name.
        if (!entry.user.empty() || !entry.pass.empty()) {
            appendUrlPart(out, entry.user);
            if (!entry.pass.empty()) {
                out.push_back(':');
                appendUrlPart(out, entry.pass);
            }
            out.push_back('@');
        }
        out.append(entry.ip).push_back(':');
        out.append(entry.port).push_back('\n');
        break;
    case Named::Proxychains:
        // proxychains needs a type on every line; an entry of no known scheme is taken as HTTP.
        // It knows no socks4a, socks5h or https: the nearest type it knows stands for each.
        if (entry.scheme.empty() || entry.scheme == "https") {
            out.append("http");
        } else if (entry.scheme == "socks4a" || entry.scheme == "socks5h") {
            // Six characters drop the last letter: socks4a becomes socks4, socks5h becomes socks5.
            out.append(entry.scheme.substr(0, 6));
        } else {
            appendLower(out, entry.scheme);
        }
        out.push_back(' ');
        out.append(entry.ip).push_back(' ');
        // Written from the value, so 080 comes out as 80; the URL and CSV forms keep the port's
        // spelling.
        out.append(std::to_string(entry.portValue));
        if (!entry.user.empty() || !entry.pass.empty()) {
            out.push_back(' ');
            out.append(entry.user).push_back(' ');
            out.append(entry.pass);
        }
        out.push_back('\n');
        break;
    case Named::Csv:
        // An address and a port are digits and full stops, which need no quotes.
        out.append(entry.ip).push_back(',');
        out.append(entry.port).push_back(',');
        // The order must match the header that begin() writes. An empty field still gets its
        // comma, which keeps the columns in place.
        for (const std::string_view field : {entry.scheme, entry.user}) {
            appendCsvField(out, field);
            out.push_back(',');
        }
        appendCsvField(out, entry.pass);
        out.append("\r\n");
        break;
    case Named::Json:
        // JSON allows no comma after the last entry, and line() cannot tell which is last, so the
        // comma goes before every entry but the first.
        out.append(m_lines == 0 ? "\n" : ",\n");
        out.append("{\"ip\":");
        appendJsonString(out, entry.ip);
        // JSON numbers may not start with a zero, so the value is written, not the text: 080
        // becomes 80.
        out.append(",\"port\":").append(std::to_string(entry.portValue));
        for (const auto& [key, value] :
             {std::pair {"scheme", entry.scheme}, std::pair {"user", entry.user}, std::pair {"pass", entry.pass}}) {
            // A part the entry lacks has its key left out rather than given an empty string.
            if (!value.empty()) {
                out.append(",\"").append(key).append("\":");
                appendJsonString(out, value);
            }
        }
        out.push_back('}');
        break;
    }
    ++m_lines;
}

// The leading line break ends the last entry's line, which line() leaves open in JSON.
void ListFormat::end(std::string& out) const
{
    if (m_named == Named::Json) {
        out.append("\n]\n");
    }
}

} // namespace talvento
