/*
 * Finds address and port pairs by reading one text three times: as delimited lines, as HTML tables
 * and as JSON objects. The readings share no state but the output vector, and each hands its
 * candidates to add, which takes a pair if both halves pass the address and port checks. findPairs
 * cuts the text at its first NUL, runs the readings and sorts the result, so their order does not
 * matter. A pair that two readings find stays in the list twice.
 */
#pragma once

// The rules for an address and a port in separate fields written out plainly, over a whole text at
// once, for the pair finder's fuzzer to compare the finder, fed in pieces, against. Texts are taken
// to be shorter than the finder's window, so no pair is given up for its distance.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvento::reference {

// A pair found: where its address begins, and its text "address:port".
using Pair = std::pair<std::uint64_t, std::string>;

namespace pairs {

constexpr std::size_t No = std::string_view::npos;

inline bool digit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// 1 to digits digits, at most limit.
inline bool number(std::string_view text, std::size_t digits, unsigned limit)
{
    if (text.empty() || text.size() > digits) {
        return false;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (!digit(c)) {
            return false;
        }
        // At the five digits that port allows this reaches 99999 at most, so nothing overflows.
        // Leading zeros are taken: 007 counts as 7.
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= limit;
}

inline bool address(std::string_view text)
{
    std::size_t parts = 0;
    std::size_t from = 0;
    // Runs one step past the end so that the last part is checked as well. An empty part fails in
    // number, which refuses 1..2.3 and a trailing dot.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (!number(text.substr(from, i - from), 3, 255)) {
                return false;
            }
            ++parts;
            from = i + 1;
        }
    }
    return parts == 4;
}

inline bool port(std::string_view text)
{
    return number(text, 5, 65536);
}

inline std::string name(std::string_view text)
{
    // A run of white space becomes one space, with none at either end, so IP and Address with tabs
    // between them compare as "ip address".
    std::string words;
    for (const char c : text) {
        if (white(c)) {
            if (!words.empty() && words.back() != ' ') {
                words += ' ';
            }
        } else {
            words += lowered(c);
        }
    }
    if (!words.empty() && words.back() == ' ') {
        words.pop_back();
    }
    return words;
}

inline bool addressName(std::string_view text)
{
    const std::string n = name(text);
    return n == "ip" || n == "ip address" || n == "host" || n == "address" || n == "proxy" || n == "server";
}

inline bool portName(std::string_view text)
{
    return name(text) == "port";
}

inline void add(std::vector<Pair>& out, std::uint64_t at, std::string_view a, std::string_view p)
{
    if (address(a) && port(p)) {
        out.emplace_back(at, std::string(a) + ":" + std::string(p));
    }
}

// ---- Delimited lines.

struct Field
{
    std::string_view text;
    // Offset of text in its line; where the quotes were taken off, it lies after the opening one.
    std::size_t at = 0;
    // False for a field whose quotes are unclosed, hold a doubled quote or have more text after
    // them; data lines give no pair from such a field.
    bool plain = true;
};

// The field from i; i goes past its separator, or to No at the line's end. Separator 0: two or
// more spaces.
inline Field field(std::string_view line, std::size_t& i, char separator)
{
    std::size_t b = i;
    while (b < line.size() && line[b] == ' ') {
        ++b;
    }
    const bool quoted = b < line.size() && line[b] == '"';
    std::size_t close = No;
    if (quoted) {
        std::size_t j = b + 1;
        while (j < line.size()) {
            if (line[j] == '"') {
                // A doubled quote is a quote character inside the field and does not close it.
                if (j + 1 < line.size() && line[j + 1] == '"') {
                    j += 2;
                    continue;
                }
                close = j;
                break;
            }
            ++j;
        }
    }
    // The search for the separator starts behind the closing quote, so separators inside quotes do
    // not count. An unclosed quote takes the whole rest of the line.
    const std::size_t from = !quoted ? b : close == No ? line.size() : close + 1;
    std::size_t e = from;
    while (e < line.size()) {
        if (separator == 0 ? line.substr(e, 2) == "  " : line[e] == separator) {
            break;
        }
        ++e;
    }
    // A separator at the very end leaves i at the line's length, not at No, so the next call gives
    // one more, empty field. Of a longer run of spaces two are passed here, and the next call
    // skips the rest as leading spaces.
    i = e == line.size() ? No : e + (separator == 0 ? 2 : 1);
    std::size_t last = e;
    while (last > b && line[last - 1] == ' ') {
        --last;
    }
    if (quoted && close != No && close + 1 == last) {
        const std::string_view inner = line.substr(b + 1, close - b - 1);
        return {inner, b + 1, inner.find('"') == No};
    }
    return {line.substr(b, last - b), b, !quoted};
}

// What the last header line settled for the lines below it. No in address or port means that it
// named no such column.
struct Header
{
    bool on = false;
    char separator = 0;
    std::size_t address = No;
    std::size_t port = No;
};

// Decides whether line names columns, and fills h only if it does, so a data line leaves the
// header in force untouched. One known name among two or more fields is enough; a single digit
// anywhere rules a header out.
inline bool header(std::string_view line, Header& h)
{
    if (std::any_of(line.begin(), line.end(), digit)) {
        return false;
    }
    // Optional because 0 is itself a separator, so "none found" needs a state of its own.
    std::optional<char> separator;
    bool quoted = false;
    // The first separator outside quotes decides for this line and for the data lines below it;
    // two spaces count only when there is none.
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\t' || c == '|' || c == ',' || c == ';')) {
            separator = c;
            break;
        }
    }
    if (!separator && line.find("  ") != No) {
        separator = 0;
    }
    if (!separator) {
        return false;
    }
    std::vector<Field> fields;
    for (std::size_t i = 0; i != No;) {
        fields.push_back(field(line, i, *separator));
    }
    std::size_t a = No;
    std::size_t p = No;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (a == No && addressName(fields[k].text)) {
            a = k;
        }
        if (p == No && portName(fields[k].text)) {
            p = k;
        }
    }
    if (fields.size() < 2 || (a == No && p == No)) {
        return false;
    }
    h = {true, *separator, a, p};
    return true;
}

// Reads a line with no header in force. The address must come first, and what stands between it
// and the next text chooses how the port is cut out.
inline void lineless(std::string_view line, std::uint64_t at, std::vector<Pair>& out)
{
    std::size_t b = 0;
    while (b < line.size() && line[b] == ' ') {
        ++b;
    }
    std::string_view a;
    std::size_t aAt = b;
    std::size_t after = b;
    if (b < line.size() && line[b] == '"') {
        const std::size_t close = line.find('"', b + 1);
        if (close == No) {
            return;
        }
        aAt = b + 1;
        a = line.substr(aAt, close - aAt);
        after = close + 1;
    } else {
        while (after < line.size() && (digit(line[after]) || line[after] == '.')) {
            ++after;
        }
        a = line.substr(b, after - b);
    }
    if (!address(a)) {
        return;
    }
    std::size_t next = after;
    while (next < line.size() && line[next] == ' ') {
        ++next;
    }
    if (next == line.size()) {
        return;
    }
    const char c = line[next];
    Field p;
    if (c == '\t' || c == '|' || c == ',' || c == ';') {
        std::size_t i = next + 1;
        p = field(line, i, c);
    } else if (next - after >= 2) {
        std::size_t i = next;
        p = field(line, i, 0);
    } else if (next - after == 1) {
        std::string_view rest = line.substr(next);
        while (!rest.empty() && rest.back() == ' ') {
            rest.remove_suffix(1);
        }
        p = {rest, next, true};
    } else {
        return;
    }
    if (p.plain) {
        add(out, at + aAt, a, p.text);
    }
}

// Splits the text into lines and carries the header from one to the next until a blank line ends
// it or another header replaces it.
inline void lines(std::string_view text, std::size_t lineKeep, std::vector<Pair>& out)
{
    Header h;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t e = i;
        while (e < text.size() && text[e] != '\r' && text[e] != '\n') {
            ++e;
        }
        std::string_view line = text.substr(i, std::min(e - i, lineKeep));
        std::uint64_t at = i;
        // The UTF-8 byte-order mark is stepped over, and at moves with it so that positions still
        // count from the start of the text.
        if (line.substr(0, 3) == "\xEF\xBB\xBF") {
            line.remove_prefix(3);
            at += 3;
        }
        if (line.find_first_not_of(" \t") == No) {
            h.on = false;
        } else if (!header(line, h)) {
            // Under a header that names just one of the two columns, data lines give nothing;
            // lineless is not tried for them.
            if (!h.on) {
                lineless(line, at, out);
            } else if (h.address != No && h.port != No) {
                Field a;
                Field p;
                std::size_t k = 0;
                bool whole = true;
                // Fields have no fixed width, so each one up to the farther of the two columns
                // must be read. A line that runs out before that column gives nothing.
                for (std::size_t column = 0; column <= std::max(h.address, h.port); ++column) {
                    if (k == No) {
                        whole = false;
                        break;
                    }
                    const Field f = field(line, k, h.separator);
                    if (column == h.address) {
                        a = f;
                    }
                    if (column == h.port) {
                        p = f;
                    }
                }
                if (whole && a.plain && p.plain) {
                    add(out, at + a.at, a.text, p.text);
                }
            }
        }
        i = e;
        // CR LF has to go as one line end: left behind, the LF would read as an empty line and
        // switch the header off.
        if (i < text.size() && text[i] == '\r') {
            ++i;
        }
        if (i < text.size() && text[i] == '\n') {
            ++i;
        }
    }
}

// ---- HTML tables.

struct Table
{
    explicit Table(std::vector<Pair>& pairs)
        : out(pairs)
    {
    }

    std::vector<Pair>& out;
    bool inTable = false;
    bool inRow = false;
    bool inCell = false;
    bool th = false;
    // Rows that have counted so far; while it is 0, the next row is treated as the first.
    std::size_t rows = 0;
    std::size_t cells = 0;
    // 0 first row, 1 by columns, 2 adjacent cells, 3 nothing.
    int mode = 0;
    std::string cell;
    std::uint64_t cellAt = 0;
    bool longCell = false;
    bool space = false;
    bool words = true;
    bool letters = false;
    bool firstTh = false;
    std::size_t a = No;
    std::size_t p = No;
    std::optional<std::pair<std::uint64_t, std::string>> previous;
    // The address from this row's named column, waiting for its port. heldPort waits likewise, as
    // either column may come first.
    std::optional<std::pair<std::uint64_t, std::string>> held;
    std::string heldPort;

    void put(char c, std::uint64_t at)
    {
        if (!inCell) {
            return;
        }
        if (white(c)) {
            // White space is only noted here, which drops it at both ends of a cell and folds a
            // run of it into one space.
            space = !cell.empty();
            return;
        }
        if (cell.empty()) {
            cellAt = at;
        }
        // The 2 covers a pending space and the character itself, so cell never grows past 64.
        if (cell.size() + 2 > 64) {
            longCell = true;
            return;
        }
        if (space) {
            cell += ' ';
            space = false;
        }
        cell += c;
    }

    void startRow()
    {
        inRow = true;
        cells = 0;
        previous.reset();
        held.reset();
        heldPort.clear();
        // What the first row tells is kept for the rows below, and is gathered anew as long as no
        // row has counted.
        if (rows == 0) {
            words = true;
            letters = false;
            firstTh = false;
            a = No;
            p = No;
        }
    }

    void endCell()
    {
        if (!inCell) {
            return;
        }
        inCell = false;
        const std::size_t column = cells++;
        // The byte is no digit, letter, name, address or port, so a long cell matches nothing yet
        // still takes up its column.
        const std::string text = longCell ? "\x80" : cell;
        if (mode == 0) {
            if (column == 0) {
                firstTh = th;
            }
            words = words && std::none_of(text.begin(), text.end(), digit);
            letters = letters || std::any_of(text.begin(), text.end(), letter);
            if (a == No && addressName(text)) {
                a = column;
            }
            if (p == No && portName(text)) {
                p = column;
            }
        }
        if (mode == 1) {
            if (column == a && address(text)) {
                held = {cellAt, text};
            }
            if (column == p && port(text)) {
                heldPort = text;
            }
            if (held && !heldPort.empty()) {
                add(out, held->first, held->second, heldPort);
                held.reset();
                heldPort.clear();
            }
        } else if (mode == 2 || (mode == 0 && !firstTh)) {
            if (previous && port(text)) {
                add(out, previous->first, previous->second, text);
            }
            previous.reset();
            if (address(text)) {
                previous = {cellAt, text};
            }
        }
    }

    void endRow()
    {
        // An unclosed cell must be finished first, since it may complete a pair and it counts in
        // cells.
        endCell();
        if (!inRow) {
            return;
        }
        inRow = false;
        previous.reset();
        held.reset();
        const bool names = firstTh || (words && letters);
        // An empty row, or a single cell of names on top, does not raise rows, so the row after it
        // is still examined as the first.
        if (cells == 0 || (rows == 0 && names && cells == 1)) {
            return;
        }
        if (rows++ == 0) {
            // Names for both columns lead to reading by column, names without both to nothing, and
            // a first row without names to reading neighbours.
            mode = names ? (a != No && p != No ? 1 : 3) : 2;
        }
    }

    void endTable()
    {
        endRow();
        inTable = false;
    }

    void tag(std::string_view n, bool closing)
    {
        // An opening table tag also ends the table it stands in, so once an inner table closes,
        // the rest of the outer one is not read.
        if (n == "table") {
            endTable();
            if (!closing) {
                inTable = true;
                rows = 0;
                mode = 0;
            }
        } else if (inTable && n == "tr") {
            // A row ends when the next one opens, as a cell does below, so closing tags may be
            // missing.
            endRow();
            if (!closing) {
                startRow();
            }
        } else if (inTable && (n == "td" || n == "th")) {
            endCell();
            if (!closing) {
                if (!inRow) {
                    startRow();
                }
                inCell = true;
                th = n == "th";
                cell.clear();
                longCell = false;
                space = false;
            }
        }
    }
};

// Where the attributes of a tag from i end: past its '>', or No at the text's end.
inline std::size_t attributesEnd(std::string_view text, std::size_t i)
{
    while (i < text.size()) {
        if (text[i] == '>') {
            return i + 1;
        }
        // Quoted values are jumped over whole, so the > in title="a>b" does not end the tag.
        if (text[i] == '"' || text[i] == '\'') {
            const std::size_t close = text.find(text[i], i + 1);
            if (close == No) {
                return No;
            }
            i = close;
        }
        ++i;
    }
    return No;
}

// Feeds Table the text with entities decoded, comments and declarations skipped and tags reported
// by name. Table ignores tags other than its four, so 1.2.3 followed by a bold .4 in one cell
// becomes 1.2.3.4.
inline void tables(std::string_view text, std::vector<Pair>& out)
{
    Table t(out);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '&') {
            std::string entity;
            std::size_t j = i + 1;
            while (j < n && text[j] != ';' && entity.size() < 10
                   && (letter(text[j]) || digit(text[j]) || (text[j] == '#' && entity.empty()))) {
                entity += text[j++];
            }
            if (j < n && text[j] == ';') {
                std::optional<char> decoded;
                if (entity == "amp") {
                    decoded = '&';
                } else if (entity == "lt") {
                    // A decoded character goes to put as text, so this one never opens a tag.
                    decoded = '<';
                } else if (entity == "gt") {
                    decoded = '>';
                } else if (entity == "quot") {
                    decoded = '"';
                } else if (entity == "apos") {
                    decoded = '\'';
                } else if (entity == "nbsp") {
                    decoded = ' ';
                } else if (!entity.empty() && entity[0] == '#') {
                    const bool hex = entity.size() > 1 && lowered(entity[1]) == 'x';
                    const std::string digits = entity.substr(hex ? 2 : 1);
                    unsigned long value = 0;
                    // Seven digits fit in value even in hex, where they reach 0xFFFFFFF.
                    bool ok = !digits.empty() && digits.size() <= 7;
                    for (const char d : digits) {
                        const char l = lowered(d);
                        if (digit(l)) {
                            value = value * (hex ? 16 : 10) + static_cast<unsigned long>(l - '0');
                        } else if (hex && l >= 'a' && l <= 'f') {
                            value = value * 16 + static_cast<unsigned long>(l - 'a' + 10);
                        } else {
                            ok = false;
                        }
                    }
                    if (ok) {
                        // The no-break space becomes a plain one, and other characters past ASCII
                        // become a byte that no address, port or name holds. For &#x31; value is 3
                        // * 16 + 1 = 49, the character 1.
                        decoded = value == 0xA0 ? ' ' : value < 0x80 ? static_cast<char>(value) : '\x80';
                    }
                }
                if (decoded) {
                    t.put(*decoded, i);
                } else {
                    // An unknown entity stays as written, all its characters placed at the &.
                    for (const char e : "&" + entity + ";") {
                        t.put(e, i);
                    }
                }
                i = j + 1;
            } else {
                for (const char e : "&" + entity) {
                    t.put(e, i);
                }
                i = j;
            }
            continue;
        }
        if (c != '<') {
            t.put(c, i);
            ++i;
            continue;
        }
        if (i + 1 == n) {
            t.put('<', i);
            break;
        }
        const char next = text[i + 1];
        if (next == '!') {
            if (text.substr(i + 2, 2) == "--") {
                const std::size_t close = text.find("-->", i + 4);
                if (close == No) {
                    break;
                }
                i = close + 3;
                continue;
            }
            const std::size_t from = i + 2 < n && text[i + 2] == '-' ? i + 3 : i + 2;
            i = attributesEnd(text, from);
            if (i == No) {
                break;
            }
            continue;
        }
        if (next != '/' && !letter(next)) {
            t.put('<', i);
            ++i;
            continue;
        }
        const bool closing = next == '/';
        std::string n9;
        std::size_t j = closing ? i + 2 : i + 1;
        while (j < n && (letter(text[j]) || digit(text[j]))) {
            // Nine characters are enough: the names looked for have at most five, so a longer name
            // cut here cannot equal one of them.
            if (n9.size() < 9) {
                n9 += lowered(text[j]);
            }
            ++j;
        }
        // The text ended inside the name, which may be incomplete, so the tag is not acted on.
        if (j == n) {
            break;
        }
        // The tag takes effect before its attributes are read, so it counts even if they never
        // end.
        t.tag(n9, closing);
        i = attributesEnd(text, j);
        if (i == No) {
            break;
        }
    }
    // The breaks above lead here too, so a cell still open at the end can complete a pair.
    t.endTable();
}

// ---- JSON objects.

struct Level
{
    bool object = true;
    // Set when key, colon, value and comma come out of order. The object then gives no further
    // pair, though one already given stays.
    bool bad = false;
    bool done = false;
    // 0 key, 1 colon, 2 value, 3 comma.
    int expect = 0;
    // 0 other, 1 address, 2 port.
    int key = 0;
    std::optional<std::pair<std::uint64_t, std::string>> held;
    std::string heldPort;
};

// Keeps a Level for each open object or array, so a misplaced mark in an inner object does not
// spoil the outer one and their keys never mix.
struct Objects
{
    explicit Objects(std::vector<Pair>& pairs)
        : out(pairs)
    {
    }

    std::vector<Pair>& out;
    std::vector<Level> levels;
    // Openings past the 64 levels kept, counted so that their closings can be matched up.
    std::size_t deep = 0;

    Level* top() { return deep == 0 && !levels.empty() ? &levels.back() : nullptr; }

    void push(bool object)
    {
        // A nested object or array is itself a value of the object around it, so it must stand
        // where one is due, and a comma must follow. This comes before levels grows, as l points
        // into it.
        if (Level* l = top(); l != nullptr && l->object) {
            if (l->expect != 2) {
                l->bad = true;
            }
            l->expect = 3;
        }
        if (deep == 0 && levels.size() < 64) {
            levels.push_back({});
            levels.back().object = object;
        } else {
            ++deep;
        }
    }

    void value(std::string_view text, bool string, std::uint64_t at)
    {
        Level* l = top();
        if (l == nullptr || !l->object) {
            return;
        }
        if (l->expect != 2) {
            l->bad = true;
            return;
        }
        l->expect = 3;
        if (l->bad || l->done) {
            return;
        }
        // An address must be a string, while a port may be a string or a bare number. The first
        // fitting value of each is kept and later ones are ignored.
        if (l->key == 1 && string && address(text) && !l->held) {
            l->held = {at, std::string(text)};
        } else if (l->key == 2 && port(text) && l->heldPort.empty()) {
            l->heldPort = text;
        }
        if (l->held && !l->heldPort.empty()) {
            l->done = true;
            add(out, l->held->first, l->held->second, l->heldPort);
        }
    }

    void string(std::string_view text, std::uint64_t at)
    {
        Level* l = top();
        if (l == nullptr || !l->object) {
            return;
        }
        // A string is a key right after the opening brace or a comma. Elsewhere value takes it,
        // and marks the object bad unless a value is due.
        if (l->expect == 0) {
            const std::string n = name(text);
            l->key = n == "ip" || n == "host" || n == "address" ? 1 : n == "port" ? 2 : 0;
            l->expect = 1;
        } else {
            value(text, true, at);
        }
    }
};

inline void objects(std::string_view text, std::vector<Pair>& out)
{
    Objects o(out);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Outside an object everything up to the next opening brace is skipped, so a list around
        // the objects is not tracked.
        if (o.levels.empty()) {
            i = text.find('{', i);
            if (i == No) {
                return;
            }
            o.push(true);
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '"') {
            // A string, its escapes, up to its closing quote; a line break inside is no JSON.
            std::string s;
            bool escaped = false;
            bool broken = false;
            std::size_t j = i + 1;
            while (j < n && text[j] != '"') {
                if (text[j] == '\n' || text[j] == '\r') {
                    broken = true;
                    break;
                }
                if (text[j] == '\\') {
                    escaped = true;
                    if (j + 1 < n && (text[j + 1] == '\n' || text[j + 1] == '\r')) {
                        broken = true;
                        break;
                    }
                    // The escaped character is passed over with its backslash, so an escaped quote
                    // does not close the string.
                    j += 2;
                    continue;
                }
                s += text[j++];
            }
            if (broken) {
                // All open objects are given up, and the search for a new one goes on from here.
                o.levels.clear();
                o.deep = 0;
                i = j + 1;
                continue;
            }
            if (j >= n) {
                return;
            }
            // A lone backslash is no key name, address or port. It replaces a string with escapes
            // or over 16 characters, so that the order inside the object is still checked; the
            // longest address has 15.
            o.string(escaped || s.size() > 16 ? std::string_view("\\") : std::string_view(s), i + 1);
            i = j + 1;
            continue;
        }
        if (digit(c) || letter(c) || c == '-') {
            std::size_t j = i;
            while (j < n && (digit(text[j]) || letter(text[j]) || text[j] == '.' || text[j] == '+' || text[j] == '-')) {
                ++j;
            }
            const std::string_view token = text.substr(i, j - i);
            // Words such as true and null come through here too. The token is judged whole, so
            // 80.5 and 8e1 are no ports.
            o.value(token.size() > 16 ? std::string_view("-") : token, false, i);
            i = j;
            continue;
        }
        // Used only in the branches that leave levels alone, since a push or pop could leave it
        // dangling.
        Level* l = o.top();
        if (c == '{' || c == '[') {
            o.push(c == '{');
        } else if (c == '}' || c == ']') {
            // Either closing mark ends the innermost level, whichever kind that is; nesting past
            // the kept depth is counted down first.
            if (o.deep > 0) {
                --o.deep;
            } else {
                o.levels.pop_back();
            }
        } else if (c == ':') {
            if (l != nullptr && l->object) {
                if (l->expect == 1) {
                    l->expect = 2;
                } else {
                    l->bad = true;
                }
            }
        } else if (c == ',') {
            if (l != nullptr && l->object) {
                if (l->expect != 3) {
                    l->bad = true;
                }
                // A key is due next even after a misplaced comma; bad alone keeps the object from
                // giving a pair.
                l->expect = 0;
            }
        } else if (!white(c) && l != nullptr && l->object) {
            l->bad = true;
        }
        ++i;
    }
}

} // namespace pairs

// Every pair of text, in order of position (and of text, where two stand at one place).
inline std::vector<Pair> findPairs(std::string_view text, std::size_t lineKeep)
{
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::vector<Pair> out;
    // lineKeep limits this reading alone; the other two see the whole text up to the NUL.
    pairs::lines(text, lineKeep, out);
    pairs::tables(text, out);
    pairs::objects(text, out);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace talvento::reference
