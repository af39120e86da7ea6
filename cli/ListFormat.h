#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// One entry as the list forms write it: its text and parts, and the parts that a proxy's
// scheme and login add (empty where the entry has none).
struct ListEntry
{
    // The entry as found, or as written without leading zeros.
    std::string_view entry;
    std::string_view ip;
    std::string_view port;
    // The port's value (080 is 80), for the forms that write it as a number.
    unsigned portValue = 0;
    std::string_view scheme;
    std::string_view user;
    std::string_view pass;

    // The parts of an entry's text; nothing more is known of it.
    static ListEntry of(std::string_view entry);
};

// The form of --format: a named form or a template. Writes a list as begin, a line per entry,
// then end.
class ListFormat
{
public:
    // url, proxychains, csv, json, or a template of fields ({ip}, {port}, {entry}, {scheme},
    // {user}, {pass}; {{ and }} for braces) that names at least one. Throws std::invalid_argument
    // with a one-line message naming what is wrong.
    static ListFormat parse(std::string_view text);

    // What comes before the first entry (the CSV header, JSON's opening bracket).
    void begin(std::string& out) const;
    // Whether the form can write the entry: proxychains' lines have no room for a login with a
    // space or "#".
    bool holds(const ListEntry& entry) const;
    void line(std::string& out, const ListEntry& entry);
    // What comes after the last entry.
    void end(std::string& out) const;

private:
    enum class Named
    {
        Template,
        Url,
        Proxychains,
        Csv,
        Json
    };
    enum class Field
    {
        Text,
        Ip,
        Port,
        Entry,
        Scheme,
        User,
        Pass
    };
    // A stretch of literal text (text) or a field.
    struct Piece
    {
        Field field;
        std::string text;
    };

    Named m_named = Named::Template;
    std::vector<Piece> m_pieces;
    std::size_t m_lines = 0;
};

} // namespace talvento
