#include "harvest/PairFinder.h"

#include "harvest/LineBreaks.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyScanner.h"
#include "harvest/RunOwner.h"
#include "harvest/Simd.h"
#include "platform/File.h"
#include "platform/Thread.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace talvento {

namespace {

constexpr std::size_t None = std::string_view::npos;
constexpr std::uint64_t Unsettled = UINT64_MAX;
// Room beyond a chunk's size for the bytes that its edges carry (ProxyScanner's LookBehind and
// LookAhead).
constexpr std::size_t Margin = 64;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c)
{
    // A space, or one of tab, line feed, vertical tab, form feed and carriage return, which stand
    // in a row: two comparisons, as every byte of a cell's text is asked.
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

constexpr char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool hasDigit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), isDigit);
}

// Digits of 1 to maxDigits, at most maxValue; counted first so that nothing can overflow.
bool isNumber(std::string_view text, std::size_t maxDigits, unsigned maxValue)
{
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= maxValue;
}

// One pass: every cell of a table is asked, most of them no number at all.
bool isAddress(std::string_view text)
{
    if (text.size() < 7 || text.size() > 15 || !isDigit(text.front())) {
        return false;
    }
    unsigned value = 0;
    unsigned digits = 0;
    unsigned dots = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0 || ++dots > 3) {
                return false;
            }
            digits = 0;
            value = 0;
        } else if (isDigit(c) && digits < 3) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255) {
                return false;
            }
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

bool isPort(std::string_view text)
{
    return isNumber(text, 5, 65536);
}

// A name as a header compares it: lower case, white space runs as one space, none at the ends.
std::string columnName(std::string_view text)
{
    std::string name;
    bool space = false;
    for (const char c : text) {
        if (isSpace(c)) {
            space = !name.empty();
            continue;
        }
        if (space) {
            name += ' ';
            space = false;
        }
        name += lower(c);
    }
    return name;
}

// A tag's name, lower case, as far as it tells the tags that matter apart: its first 8 bytes in
// one word, compared at once, as it is read for every tag of a page (and written whole, since a
// word read right after bytes written one by one waits for them).
struct TagName
{
    // A longer name is no tag that matters; its length is told up to one beyond.
    static constexpr std::size_t Kept = 8;
    std::uint64_t word = 0;
    std::size_t length = 0;

    static constexpr std::uint64_t pack(std::string_view name)
    {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < name.size() && i < 8; ++i) {
            word |= std::uint64_t {static_cast<unsigned char>(lower(name[i]))} << (8 * i);
        }
        return word;
    }
    void clear()
    {
        word = 0;
        length = 0;
    }
    void add(char c)
    {
        if (length <= Kept) {
            if (length < 8) {
                word |= std::uint64_t {static_cast<unsigned char>(lower(c))} << (8 * length);
            }
            ++length;
        }
    }
};

// A tag name that matters, packed once.
struct Named
{
    std::uint64_t word;
    std::size_t length;

    constexpr explicit Named(std::string_view name)
        : word(TagName::pack(name))
        , length(name.size())
    {
    }
};
constexpr Named TableTag {"table"};
constexpr Named RowTag {"tr"};
constexpr Named CellTag {"td"};
constexpr Named HeadTag {"th"};

// Where the first '<' stands in [from, n), or n. Between a table's tags there are mostly a few
// bytes: one vector looks at them before the C library is called for a longer run.
std::size_t findTagStart(const char* data, std::size_t from, std::size_t n)
{
    if (n - from >= 16) {
        const unsigned hits = (simd::Bytes::load(data + from) == '<').mask();
        if (hits != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(hits));
        }
        from += 16;
    }
    const void* lt = std::memchr(data + from, '<', n - from);
    return lt == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(lt) - data);
}

// Where the first '<' or '&' stands in [from, n), or n: a cell's text ends at either.
std::size_t findCellStop(const char* data, std::size_t from, std::size_t n)
{
    for (; n - from >= 16; from += 16) {
        const simd::Bytes v = simd::Bytes::load(data + from);
        const unsigned hits = ((v == '<') | (v == '&')).mask();
        if (hits != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(hits));
        }
    }
    while (from < n && data[from] != '<' && data[from] != '&') {
        ++from;
    }
    return from;
}

// An address as found, kept until its port comes.
struct HeldAddress
{
    std::uint64_t at = Unsettled;
    std::array<char, 15> text {};
    std::size_t length = 0;

    bool held() const { return at != Unsettled; }
    std::string_view view() const { return {text.data(), length}; }
    void hold(std::string_view address, std::uint64_t where)
    {
        std::memcpy(text.data(), address.data(), address.size());
        length = address.size();
        at = where;
    }
    void drop() { at = Unsettled; }
};

// One pair completes at position at: given up when its address stands more than the window before.
bool completePair(std::uint64_t addressAt, std::string_view address, std::string_view port, std::uint64_t at,
                  std::vector<FoundPair>& out)
{
    if (at - addressAt > PairFinder::Window) {
        return false;
    }
    if (const std::optional<std::uint64_t> entry = pairEntry(address, port)) {
        out.push_back({addressAt, *entry});
        return true;
    }
    return false;
}

// completePair for an address and a port already known whole (isAddress, isPort): packed at once.
bool completeKnownPair(std::uint64_t addressAt, std::string_view address, std::string_view port, std::uint64_t at,
                       std::vector<FoundPair>& out)
{
    assert(isAddress(address) && isPort(port));
    if (at - addressAt > PairFinder::Window) {
        return false;
    }
    char text[ProxyEntry::MaxLength];
    std::memcpy(text, address.data(), address.size());
    text[address.size()] = ':';
    std::memcpy(text + address.size() + 1, port.data(), port.size());
    out.push_back({addressAt, ProxyEntry::pack(std::string_view(text, address.size() + 1 + port.size())).bits()});
    return true;
}

} // namespace

std::optional<std::uint64_t> pairEntry(std::string_view address, std::string_view port)
{
    if (!isAddress(address) || !isPort(port)) {
        return std::nullopt;
    }
    char text[ProxyEntry::MaxLength];
    std::memcpy(text, address.data(), address.size());
    text[address.size()] = ':';
    std::memcpy(text + address.size() + 1, port.data(), port.size());
    return ProxyEntry::pack(std::string_view(text, address.size() + 1 + port.size())).bits();
}

bool namesAddressColumn(std::string_view name)
{
    static constexpr std::array<std::string_view, 6> Names = {"ip", "ip address", "host", "address", "proxy", "server"};
    const std::string normal = columnName(name);
    return std::find(Names.begin(), Names.end(), normal) != Names.end();
}

bool namesPortColumn(std::string_view name)
{
    return columnName(name) == "port";
}

// Delimited lines: a header line of column names governs the lines after it up to a blank line;
// without one, a line's first field is the address and its second the port.
class PairFinder::Lines
{
public:
    void feed(std::string_view piece, std::uint64_t pieceAt, std::vector<FoundPair>& out)
    {
        const LinesCut cut = cutLines(piece, m_afterCr, [&](std::size_t begin, std::size_t end) {
            if (m_open) {
                keep(piece.substr(begin, end - begin));
                line(m_partial, m_start, pieceAt + end, out);
                m_partial.clear();
                m_open = false;
            } else {
                line(piece.substr(begin, std::min(end - begin, LineKeep)), pieceAt + begin, pieceAt + end, out);
            }
        });
        m_afterCr = cut.afterCr;
        if (cut.rest < piece.size()) {
            if (!m_open) {
                m_open = true;
                m_start = pieceAt + cut.rest;
            }
            keep(piece.substr(cut.rest));
        }
    }

    void finish(std::uint64_t end, std::vector<FoundPair>& out)
    {
        if (m_open) {
            line(m_partial, m_start, end, out);
            m_partial.clear();
            m_open = false;
        }
    }

    std::uint64_t pending() const { return m_open ? m_start : Unsettled; }
    void keepForms(std::vector<HeldForm>* forms) { m_forms = forms; }

    // At a line's start, no header governing: nothing read before matters.
    bool quiet() const { return !m_open && !m_afterCr && !m_header; }

private:
    struct Field
    {
        std::string_view text;
        std::size_t at = 0;
        // Holds no quote: a quoted field's doubled quote is never part of an address or port.
        bool plain = true;
    };

    // Separator 0 stands for two or more spaces.
    static constexpr char Spaces = 0;

    void keep(std::string_view bytes)
    {
        m_partial.append(bytes.substr(0, std::min(bytes.size(), LineKeep - m_partial.size())));
    }

    // The field from i on; i moves past the separator after it, or to None at the line's end.
    static Field readField(std::string_view line, std::size_t& i, char separator)
    {
        const std::size_t n = line.size();
        std::size_t begin = i;
        while (begin < n && line[begin] == ' ') {
            ++begin;
        }
        std::size_t close = None;
        std::size_t from = begin;
        if (begin < n && line[begin] == '"') {
            // A quoted field may hold the separator; "" is a quote inside it.
            for (std::size_t j = begin + 1;;) {
                const std::size_t quote = line.find('"', j);
                if (quote == None) {
                    break;
                }
                if (quote + 1 < n && line[quote + 1] == '"') {
                    j = quote + 2;
                    continue;
                }
                close = quote;
                break;
            }
            from = close == None ? n : close + 1;
        }
        std::size_t end = separator == Spaces ? line.find("  ", from) : line.find(separator, from);
        if (end == None) {
            end = n;
            i = None;
        } else {
            i = end + (separator == Spaces ? 2 : 1);
        }
        std::size_t last = end;
        while (last > begin && line[last - 1] == ' ') {
            --last;
        }
        if (begin < n && line[begin] == '"') {
            if (close != None && close + 1 == last) {
                const std::string_view inner = line.substr(begin + 1, close - begin - 1);
                return {inner, begin + 1, inner.find('"') == None};
            }
            return {line.substr(begin, last - begin), begin, false};
        }
        return {line.substr(begin, last - begin), begin, true};
    }

    // The separator of a header line: the first tab, |, comma or semicolon outside quotes, else
    // two spaces; nothing when the line has neither.
    static std::optional<char> headerSeparator(std::string_view line)
    {
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == '\t' || c == '|' || c == ',' || c == ';')) {
                return c;
            }
        }
        if (line.find("  ") != None) {
            return Spaces;
        }
        return std::nullopt;
    }

    // A header: at least two fields, no digit, and the name of an address or a port column.
    bool readHeader(std::string_view line)
    {
        if (hasDigit(line)) {
            return false;
        }
        const std::optional<char> separator = headerSeparator(line);
        if (!separator) {
            return false;
        }
        std::size_t address = None;
        std::size_t port = None;
        std::size_t user = None;
        std::size_t pass = None;
        std::size_t scheme = None;
        std::size_t count = 0;
        for (std::size_t i = 0; i != None; ++count) {
            const Field field = readField(line, i, *separator);
            if (address == None && namesAddressColumn(field.text)) {
                address = count;
            }
            if (port == None && namesPortColumn(field.text)) {
                port = count;
            }
            if (m_forms != nullptr) {
                const std::string name = columnName(field.text);
                if (user == None && (name == "username" || name == "user")) {
                    user = count;
                } else if (pass == None && (name == "password" || name == "pass")) {
                    pass = count;
                } else if (scheme == None && (name == "protocol" || name == "type" || name == "scheme")) {
                    scheme = count;
                }
            }
        }
        if (count < 2 || (address == None && port == None)) {
            return false;
        }
        m_header = true;
        m_separator = *separator;
        m_addressColumn = address;
        m_portColumn = port;
        m_userColumn = user;
        m_passColumn = pass;
        m_schemeColumn = scheme;
        return true;
    }

    void line(std::string_view text, std::uint64_t at, std::uint64_t end, std::vector<FoundPair>& out)
    {
        constexpr std::string_view Bom = "\xEF\xBB\xBF";
        std::size_t skip = text.starts_with(Bom) ? Bom.size() : 0;
        const std::string_view line = text.substr(skip);
        at += skip;
        if (line.find_first_not_of(" \t") == None) {
            m_header = false;
            return;
        }
        if (readHeader(line)) {
            return;
        }
        if (m_header) {
            governed(line, at, end, out);
        } else {
            headerless(line, at, end, out);
        }
    }

    void governed(std::string_view line, std::uint64_t at, std::uint64_t end, std::vector<FoundPair>& out) const
    {
        if (m_addressColumn == None || m_portColumn == None) {
            return;
        }
        const std::size_t last = std::max(m_addressColumn, m_portColumn);
        Field address;
        Field port;
        std::size_t i = 0;
        for (std::size_t column = 0; column <= last; ++column) {
            if (i == None) {
                return;
            }
            const Field field = readField(line, i, m_separator);
            if (column == m_addressColumn) {
                address = field;
            }
            if (column == m_portColumn) {
                port = field;
            }
        }
        if (!address.plain || !port.plain || !completePair(at + address.at, address.text, port.text, end, out)) {
            return;
        }
        if (m_forms != nullptr) {
            formOfRow(line, out.back());
        }
    }

    // The login and scheme columns of the row of pair, when the header names them; a login needs
    // both its parts, and a scheme column one listed scheme alone.
    void formOfRow(std::string_view line, FoundPair& pair) const
    {
        std::string_view user;
        std::string_view pass;
        std::string_view scheme;
        std::size_t i = 0;
        for (std::size_t column = 0; i != None; ++column) {
            const Field field = readField(line, i, m_separator);
            if (!field.plain) {
                continue;
            }
            if (column == m_userColumn) {
                user = field.text;
            } else if (column == m_passColumn) {
                pass = field.text;
            } else if (column == m_schemeColumn) {
                scheme = field.text;
            }
        }
        HeldForm form;
        form.scheme = schemeNamed(scheme);
        if (isLoginPart(user) && isLoginPart(pass)) {
            form.user = user;
            form.pass = pass;
        }
        if (form.scheme == Scheme::None && form.user.empty()) {
            return;
        }
        m_forms->push_back(std::move(form));
        pair.form = static_cast<std::uint32_t>(m_forms->size());
    }

    static void headerless(std::string_view line, std::uint64_t at, std::uint64_t end, std::vector<FoundPair>& out)
    {
        const std::size_t n = line.size();
        std::size_t begin = 0;
        while (begin < n && line[begin] == ' ') {
            ++begin;
        }
        std::string_view address;
        std::size_t addressAt = begin;
        std::size_t after = begin;
        if (begin < n && line[begin] == '"') {
            const std::size_t close = line.find('"', begin + 1);
            if (close == None) {
                return;
            }
            addressAt = begin + 1;
            address = line.substr(addressAt, close - addressAt);
            after = close + 1;
        } else {
            while (after < n && (isDigit(line[after]) || line[after] == '.')) {
                ++after;
            }
            address = line.substr(begin, after - begin);
        }
        if (!isAddress(address)) {
            return;
        }
        std::size_t spaces = 0;
        while (after + spaces < n && line[after + spaces] == ' ') {
            ++spaces;
        }
        const std::size_t next = after + spaces;
        if (next == n) {
            return;
        }
        const char c = line[next];
        Field port;
        if (c == '\t' || c == '|' || c == ',' || c == ';') {
            std::size_t i = next + 1;
            port = readField(line, i, c);
        } else if (spaces >= 2) {
            std::size_t i = next;
            port = readField(line, i, Spaces);
        } else if (spaces == 1) {
            // A single space separates only a line of the two alone.
            std::string_view rest = line.substr(next);
            while (!rest.empty() && rest.back() == ' ') {
                rest.remove_suffix(1);
            }
            port = {rest, next, true};
        } else {
            return;
        }
        if (port.plain) {
            completePair(at + addressAt, address, port.text, end, out);
        }
    }

    std::string m_partial;
    std::uint64_t m_start = 0;
    bool m_open = false;
    bool m_afterCr = false;

    bool m_header = false;
    char m_separator = Spaces;
    std::size_t m_addressColumn = None;
    std::size_t m_portColumn = None;
    std::size_t m_userColumn = None;
    std::size_t m_passColumn = None;
    std::size_t m_schemeColumn = None;
    std::vector<HeldForm>* m_forms = nullptr;
};

// HTML tables, read as a whole: a header row (its first cell a th, or cells of words alone) pairs
// the address column with the port column; without one, an address cell pairs with the cell right
// after it when that holds a port.
class PairFinder::Tables
{
public:
    void feed(std::string_view piece, std::uint64_t pieceAt, std::vector<FoundPair>& out)
    {
        const char* const data = piece.data();
        const std::size_t n = piece.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (m_state == State::Text) {
                if (!m_inCell || m_cellIgnored) {
                    // Outside a cell only tags matter; nor does the text of a cell that pairs
                    // nothing, whose entities decode to no tag.
                    if (data[i] != '<') {
                        i = findTagStart(data, i, n);
                        if (i == n) {
                            return;
                        }
                    }
                } else {
                    // A cell's text up to the next tag or entity, in one go.
                    const std::size_t end = findCellStop(data, i, n);
                    addText(data + i, end - i, pieceAt + i);
                    i = end;
                    if (i == n) {
                        return;
                    }
                }
                if (data[i] == '<' && quickTag(data, n, i, pieceAt, out)) {
                    continue;
                }
            } else if (m_state == State::Name) {
                while (i < n && (isLetter(data[i]) || isDigit(data[i]))) {
                    m_name.add(data[i]);
                    ++i;
                }
                if (i == n) {
                    return;
                }
            } else if (m_state == State::Quoted) {
                const void* quote = std::memchr(data + i, m_quote, n - i);
                if (quote == nullptr) {
                    return;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
            } else if (m_state == State::Attributes) {
                // Attributes matter only for where the tag ends.
                while (i < n && data[i] != '>' && data[i] != '"' && data[i] != '\'') {
                    ++i;
                }
                if (i == n) {
                    return;
                }
            }
            step(data[i], pieceAt + i, out);
        }
    }

    void finish(std::uint64_t end, std::vector<FoundPair>& out)
    {
        if (m_state == State::Entity) {
            flushEntity();
        } else if (m_state == State::LessThan) {
            addChar('<', m_markAt);
        }
        m_state = State::Text;
        m_at = end;
        endTable(out);
    }

    std::uint64_t pending() const
    {
        std::uint64_t at = std::min(m_previous.at, m_address.at);
        if (m_inCell && !m_cell.empty()) {
            at = std::min(at, m_cellAt);
        }
        if (m_inCell && (m_state == State::Entity || m_state == State::LessThan)) {
            at = std::min(at, m_markAt);
        }
        return at;
    }

    void keepForms(std::vector<HeldForm>* forms)
    {
        m_forms = forms;
        m_cellKeep = KeptLimits::MaxPart + 2;
    }

    std::uint64_t openedAt() const { return m_openedAt; }

    // Between rows (or tables), nothing held: what comes depends only on the table's roles, which
    // the mark tells, and not on the rows read before.
    void mark(PairFinder::Mark& mark) const
    {
        mark.quiet
            = mark.quiet && m_state == State::Text && !m_inRow && !m_inCell && !m_previous.held() && !m_address.held();
        mark.inTable = m_inTable;
        // The count of rows matters only as none or some; with none, the roles are not yet read.
        mark.rows = m_inTable && m_rows > 0;
        if (mark.rows) {
            mark.mode = static_cast<int>(m_mode);
            mark.addressColumn = m_addressColumn;
            mark.portColumn = m_portColumn;
            mark.userColumn = m_userColumn;
            mark.passColumn = m_passColumn;
            mark.schemeColumn = m_schemeColumn;
        }
    }

private:
    enum class State
    {
        Text,
        LessThan,
        Name,
        Attributes,
        Quoted,
        Bang,
        BangDash,
        Comment,
        CommentDash,
        CommentDashes,
        Entity,
    };
    enum class Mode
    {
        FirstRow,
        Columns,
        Adjacent,
        Nothing,
    };
    static constexpr std::size_t CellKeep = 64;
    static constexpr std::size_t EntityKeep = 10;

    void step(char c, std::uint64_t at, std::vector<FoundPair>& out)
    {
        m_at = at;
        // A byte that ends a state is read again in the next, in this loop rather than by recursion.
        for (;;) {
            switch (m_state) {
            case State::Text:
                if (c == '<') {
                    m_state = State::LessThan;
                    m_markAt = at;
                } else if (c == '&') {
                    m_state = State::Entity;
                    m_markAt = at;
                    m_entity.clear();
                } else {
                    addChar(c, at);
                }
                return;
            case State::LessThan:
                if (c == '/' || isLetter(c)) {
                    m_closing = c == '/';
                    m_name.clear();
                    if (!m_closing) {
                        m_name.add(c);
                    }
                    m_state = State::Name;
                } else if (c == '!') {
                    m_state = State::Bang;
                } else {
                    addChar('<', m_markAt);
                    m_state = State::Text;
                    continue;
                }
                return;
            case State::Name:
                if (isLetter(c) || isDigit(c)) {
                    m_name.add(c);
                    return;
                }
                tag(out);
                m_state = State::Attributes;
                continue;
            case State::Attributes:
                if (c == '>') {
                    m_state = State::Text;
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_state = State::Quoted;
                }
                return;
            case State::Quoted:
                if (c == m_quote) {
                    m_state = State::Attributes;
                }
                return;
            case State::Bang:
                m_state = c == '-' ? State::BangDash : State::Attributes;
                if (c != '-') {
                    continue;
                }
                return;
            case State::BangDash:
                m_state = c == '-' ? State::Comment : State::Attributes;
                if (c != '-') {
                    continue;
                }
                return;
            case State::Comment:
                if (c == '-') {
                    m_state = State::CommentDash;
                }
                return;
            case State::CommentDash:
                m_state = c == '-' ? State::CommentDashes : State::Comment;
                return;
            case State::CommentDashes:
                if (c == '>') {
                    m_state = State::Text;
                } else if (c != '-') {
                    m_state = State::Comment;
                }
                return;
            case State::Entity:
                if (c == ';') {
                    decodeEntity();
                    m_state = State::Text;
                } else if ((isLetter(c) || isDigit(c) || (c == '#' && m_entity.empty()))
                           && m_entity.size() < EntityKeep) {
                    m_entity += c;
                } else {
                    flushEntity();
                    m_state = State::Text;
                    continue;
                }
                return;
            }
        }
    }

    // The tag whose < stands at i, when its name ends inside the piece: read as the states would read
    // it byte by byte. When the name ends the tag (most tags), the tag is read whole, i stands at its
    // >, and true is returned. Otherwise i stands at the byte that ended the name, in the Attributes
    // state, for the states to read from there; or, when the name runs to the piece's end, nothing
    // changes and the states read it all.
    bool quickTag(const char* data, std::size_t n, std::size_t& i, std::uint64_t pieceAt, std::vector<FoundPair>& out)
    {
        if (n - i >= 8 && rowTag(data, i, pieceAt, out)) {
            return true;
        }
        std::size_t j = i + 1;
        if (j >= n || (data[j] != '/' && !isLetter(data[j]))) {
            return false;
        }
        const bool closing = data[j] == '/';
        std::size_t end = closing ? j + 1 : j;
        TagName name;
        while (end < n && (isLetter(data[end]) || isDigit(data[end]))) {
            name.add(data[end]);
            ++end;
        }
        if (end == n) {
            return false;
        }
        m_name = name;
        m_closing = closing;
        m_markAt = pieceAt + i;
        m_at = pieceAt + end;
        tag(out);
        i = end;
        if (data[end] == '>') {
            m_state = State::Text;
            return true;
        }
        m_state = State::Attributes;
        return false;
    }

    // The tags of rows and cells written plainly (<td>, </tr>...), most tags of a table: told by
    // their first bytes compared at once, as quickTag reads them; 8 bytes must stand from i on.
    bool rowTag(const char* data, std::size_t& i, std::uint64_t pieceAt, std::vector<FoundPair>& out)
    {
        static constexpr auto bytes = [](std::string_view text) {
            std::uint64_t word = 0;
            for (std::size_t k = 0; k < text.size(); ++k) {
                word |= std::uint64_t {static_cast<unsigned char>(text[k])} << (8 * k);
            }
            return word;
        };
        // Little-endian whatever the machine's order, read in one load.
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        // Bit 5 set in the name's two bytes alone: T and t, D and d... fall together, and nothing else
        // falls on a lower-case letter; < / and > are compared as they stand.
        const std::uint64_t open = (word & 0xFFFFFFFFu) | 0x00202000u;
        const std::uint64_t close = (word & 0xFFFFFFFFFFu) | 0x0020200000u;
        std::size_t end = 0;
        std::uint64_t name = 0;
        if (open == bytes("<td>") || open == bytes("<tr>") || open == bytes("<th>")) {
            m_closing = false;
            name = (open >> 8) & 0xFFFFu;
            end = i + 3;
        } else if (close == bytes("</td>") || close == bytes("</tr>") || close == bytes("</th>")) {
            m_closing = true;
            name = (close >> 16) & 0xFFFFu;
            end = i + 4;
        } else {
            return false;
        }
        m_name.word = name;
        m_name.length = 2;
        m_markAt = pieceAt + i;
        m_at = pieceAt + end;
        tag(out);
        i = end;
        m_state = State::Text;
        return true;
    }

    bool named(Named name) const { return m_name.word == name.word && m_name.length == name.length; }

    void tag(std::vector<FoundPair>& out)
    {
        if (named(TableTag)) {
            if (m_closing) {
                endTable(out);
            } else {
                endTable(out);
                m_inTable = true;
                m_openedAt = m_markAt;
                m_rows = 0;
                m_mode = Mode::FirstRow;
            }
        } else if (!m_inTable) {
            return;
        } else if (named(RowTag)) {
            endRow(out);
            if (!m_closing) {
                startRow();
            }
        } else if (named(CellTag) || named(HeadTag)) {
            endCell(out);
            if (!m_closing) {
                if (!m_inRow) {
                    startRow();
                }
                m_inCell = true;
                // Under a header, only the columns that pair (or make a form) are read.
                m_cellIgnored = m_mode == Mode::Columns && m_forms == nullptr && m_cells != m_addressColumn
                    && m_cells != m_portColumn;
                m_cellTh = named(HeadTag);
                m_cell.clear();
                m_cellLong = false;
                m_cellOver = false;
                m_space = false;
            }
        }
    }

    void addText(const char* text, std::size_t length, std::uint64_t at)
    {
        if (!m_inCell) {
            return;
        }
        std::size_t i = 0;
        while (i < length) {
            if (isSpace(text[i])) {
                m_space = !m_cell.empty();
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < length && !isSpace(text[end])) {
                ++end;
            }
            // A run of characters that keeps the cell short is added at once, as addCellChar adds
            // each; a longer one byte by byte, for the limits.
            if (m_cell.size() + 1 + (end - i) + 2 <= CellKeep) {
                if (m_cell.empty()) {
                    m_cellAt = at + i;
                }
                if (m_space) {
                    m_cell += ' ';
                    m_space = false;
                }
                m_cell.append(text + i, end - i);
            } else {
                for (std::size_t k = i; k < end; ++k) {
                    addCellChar(text[k], at + k);
                }
            }
            i = end;
        }
    }

    void addChar(char c, std::uint64_t at)
    {
        if (!m_inCell) {
            return;
        }
        addCellChar(c, at);
    }

    void addCellChar(char c, std::uint64_t at)
    {
        if (isSpace(c)) {
            m_space = !m_cell.empty();
            return;
        }
        if (m_cell.empty()) {
            m_cellAt = at;
        }
        // Beyond CellKeep a cell is neither an address, a port nor a name; only a login's part is
        // read further.
        if (m_cell.size() + 2 > CellKeep) {
            m_cellLong = true;
            if (m_cell.size() + 2 > m_cellKeep) {
                m_cellOver = true;
                return;
            }
        }
        if (m_space) {
            m_cell += ' ';
            m_space = false;
        }
        m_cell += c;
    }

    void flushEntity()
    {
        const std::uint64_t at = m_markAt;
        addChar('&', at);
        for (const char c : m_entity) {
            addChar(c, at);
        }
    }

    void decodeEntity()
    {
        static constexpr std::array<std::pair<std::string_view, char>, 6> Named
            = {{{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}}};
        const std::string_view entity = m_entity;
        if (entity.starts_with('#')) {
            const bool hex = entity.size() > 1 && lower(entity[1]) == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            unsigned value = 0;
            bool ok = !digits.empty() && digits.size() <= 7;
            for (const char d : digits) {
                const char l = lower(d);
                const bool digit = isDigit(l);
                if (!digit && !(hex && l >= 'a' && l <= 'f')) {
                    ok = false;
                    break;
                }
                value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit ? l - '0' : l - 'a' + 10);
            }
            if (ok) {
                // Beyond ASCII a character is never a digit, a full stop or white space here.
                addChar(value == 0xA0 ? ' ' : value < 0x80 ? static_cast<char>(value) : '\x80', m_markAt);
                return;
            }
        } else {
            for (const auto& [name, c] : Named) {
                if (entity == name) {
                    addChar(c, m_markAt);
                    return;
                }
            }
        }
        flushEntity();
        addChar(';', m_markAt);
    }

    void startRow()
    {
        m_inRow = true;
        m_cells = 0;
        m_previous.drop();
        m_address.drop();
        m_portLength = 0;
        if (m_rows == 0) {
            m_rowWords = true;
            m_rowLetter = false;
            m_firstTh = false;
            m_addressColumn = None;
            m_portColumn = None;
            m_userColumn = None;
            m_passColumn = None;
            m_schemeColumn = None;
        }
        if (m_forms != nullptr) {
            m_rowForm = {};
            m_formed = false;
        }
    }

    void endCell(std::vector<FoundPair>& out)
    {
        if (!m_inCell) {
            return;
        }
        m_inCell = false;
        if (m_cellIgnored) {
            m_cellIgnored = false;
            ++m_cells;
            return;
        }
        const std::size_t column = m_cells++;
        const std::string_view text = m_cellLong ? std::string_view("\x80") : std::string_view(m_cell);
        if (m_mode == Mode::FirstRow) {
            if (column == 0) {
                m_firstTh = m_cellTh;
            }
            m_rowWords = m_rowWords && !hasDigit(text);
            m_rowLetter = m_rowLetter || std::any_of(text.begin(), text.end(), isLetter);
            if (m_addressColumn == None && namesAddressColumn(text)) {
                m_addressColumn = column;
            }
            if (m_portColumn == None && namesPortColumn(text)) {
                m_portColumn = column;
            }
            if (m_forms != nullptr) {
                const std::string name = columnName(text);
                if (m_userColumn == None && (name == "username" || name == "user")) {
                    m_userColumn = column;
                } else if (m_passColumn == None && (name == "password" || name == "pass")) {
                    m_passColumn = column;
                } else if (m_schemeColumn == None && (name == "protocol" || name == "type" || name == "scheme")) {
                    m_schemeColumn = column;
                }
            }
        }
        if (m_mode == Mode::Columns && m_forms != nullptr && !m_cellOver) {
            if (column == m_userColumn && m_rowForm.user.empty()) {
                m_rowForm.user = m_cell;
            } else if (column == m_passColumn && m_rowForm.pass.empty()) {
                m_rowForm.pass = m_cell;
            } else if (column == m_schemeColumn && m_rowForm.scheme == Scheme::None) {
                m_rowForm.scheme = schemeNamed(text);
            }
        }
        if (m_mode == Mode::Columns) {
            if (column == m_addressColumn && isAddress(text)) {
                m_address.hold(text, m_cellAt);
            }
            if (column == m_portColumn && isPort(text)) {
                std::memcpy(m_port.data(), text.data(), text.size());
                m_portLength = text.size();
            }
            if (m_address.held() && m_portLength > 0 && !m_formed) {
                if (m_forms != nullptr) {
                    // Told at the row's end, for the login cells after it.
                    m_formed = true;
                    m_formedAt = m_at;
                } else {
                    completeKnownPair(m_address.at, m_address.view(), std::string_view(m_port.data(), m_portLength),
                                      m_at, out);
                    m_address.drop();
                    m_portLength = 0;
                }
            }
        } else if (m_mode == Mode::Adjacent || (m_mode == Mode::FirstRow && !m_firstTh)) {
            if (m_previous.held() && isPort(text)) {
                completeKnownPair(m_previous.at, m_previous.view(), text, m_at, out);
            }
            m_previous.drop();
            if (isAddress(text)) {
                m_previous.hold(text, m_cellAt);
            }
        }
    }

    void endRow(std::vector<FoundPair>& out)
    {
        endCell(out);
        if (!m_inRow) {
            return;
        }
        m_inRow = false;
        if (m_formed) {
            giveFormed(out);
        }
        m_previous.drop();
        m_address.drop();
        const bool header = m_firstTh || (m_rowWords && m_rowLetter);
        // A row of one cell above the header (a caption spanning the columns) is no header.
        if (m_cells == 0 || (m_rows == 0 && header && m_cells == 1)) {
            return;
        }
        if (m_rows++ == 0) {
            if (header) {
                m_mode = m_addressColumn != None && m_portColumn != None ? Mode::Columns : Mode::Nothing;
            } else {
                m_mode = Mode::Adjacent;
            }
        }
    }

    void giveFormed(std::vector<FoundPair>& out)
    {
        m_formed = false;
        if (!completeKnownPair(m_address.at, m_address.view(), std::string_view(m_port.data(), m_portLength),
                               m_formedAt, out)) {
            return;
        }
        if (!isLoginPart(m_rowForm.user) || !isLoginPart(m_rowForm.pass)) {
            m_rowForm.user.clear();
            m_rowForm.pass.clear();
        }
        if (m_rowForm.scheme != Scheme::None || !m_rowForm.user.empty()) {
            m_forms->push_back(std::move(m_rowForm));
            out.back().form = static_cast<std::uint32_t>(m_forms->size());
        }
        m_rowForm = {};
    }

    void endTable(std::vector<FoundPair>& out)
    {
        endRow(out);
        m_inTable = false;
    }

    State m_state = State::Text;
    std::uint64_t m_at = 0;
    // Where the < or & being read stands.
    std::uint64_t m_markAt = 0;
    char m_quote = '"';
    bool m_closing = false;
    TagName m_name;
    std::string m_entity;

    bool m_inTable = false;
    // Where the last table opened began.
    std::uint64_t m_openedAt = Unsettled;
    bool m_inRow = false;
    bool m_inCell = false;
    bool m_cellIgnored = false;
    bool m_cellTh = false;
    std::size_t m_rows = 0;
    std::size_t m_cells = 0;
    Mode m_mode = Mode::FirstRow;

    std::string m_cell;
    std::uint64_t m_cellAt = 0;
    bool m_cellLong = false;
    bool m_cellOver = false;
    bool m_space = false;

    bool m_rowWords = true;
    bool m_rowLetter = false;
    bool m_firstTh = false;
    std::size_t m_addressColumn = None;
    std::size_t m_portColumn = None;

    // With forms kept: the login and scheme columns, the form of the row, and its pair waiting for
    // the row's end.
    std::vector<HeldForm>* m_forms = nullptr;
    std::size_t m_cellKeep = CellKeep;
    std::size_t m_userColumn = None;
    std::size_t m_passColumn = None;
    std::size_t m_schemeColumn = None;
    HeldForm m_rowForm;
    bool m_formed = false;
    std::uint64_t m_formedAt = 0;

    HeldAddress m_previous;
    HeldAddress m_address;
    std::array<char, 5> m_port {};
    std::size_t m_portLength = 0;
};

// JSON objects: a string member ip, host or address holding an address and a member port holding
// a port, number or string, of the same object. A string broken by a line end is no JSON: what was
// open is dropped.
class PairFinder::Objects
{
public:
    void feed(std::string_view piece, std::uint64_t pieceAt, std::vector<FoundPair>& out)
    {
        const char* const data = piece.data();
        const std::size_t n = piece.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (m_state == State::Outside) {
                const void* brace = std::memchr(data + i, '{', n - i);
                if (brace == nullptr) {
                    return;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(brace) - data);
            }
            step(data[i], pieceAt + i, out);
        }
    }

    void finish(std::uint64_t end, std::vector<FoundPair>& out)
    {
        step(' ', end, out);
        giveAllFormed(out);
    }

    void keepForms(std::vector<HeldForm>* forms)
    {
        m_forms = forms;
        m_stringKeep = KeptLimits::MaxPart + 1;
    }

    std::uint64_t pending() const
    {
        std::uint64_t at = Unsettled;
        for (const Level& level : m_levels) {
            if (!level.done) {
                at = std::min(at, level.address.at);
            }
        }
        if (m_state == State::String && m_deep == 0 && !m_levels.empty() && m_levels.back().object
            && m_levels.back().expect == Expect::Value && m_levels.back().key == Key::Address) {
            at = std::min(at, m_stringAt);
        }
        return at;
    }

    bool quiet() const { return m_state == State::Outside && m_levels.empty() && m_deep == 0; }

private:
    enum class State
    {
        Outside,
        Structure,
        String,
        Escape,
        Number,
        Word,
    };
    enum class Expect
    {
        Key,
        Colon,
        Value,
        Comma,
    };
    enum class Key
    {
        Other,
        Address,
        Port,
        User,
        Pass,
        Scheme,
    };
    struct Level
    {
        bool object = true;
        // Not JSON inside: gives nothing, but its braces still count.
        bool bad = false;
        bool done = false;
        Expect expect = Expect::Key;
        Key key = Key::Other;
        HeldAddress address;
        std::array<char, 5> port {};
        std::size_t portLength = 0;
        // With forms kept, a pair waits for its object's end, for the login members after it.
        bool formed = false;
        std::uint64_t formedAt = 0;
    };
    static constexpr std::size_t StringKeep = 16;

    // The level whose members are read, when it is followed.
    Level* top() { return m_deep == 0 && !m_levels.empty() ? &m_levels.back() : nullptr; }

    void push(bool object)
    {
        if (Level* outer = top(); outer != nullptr && outer->object) {
            if (outer->expect != Expect::Value) {
                outer->bad = true;
            }
            outer->expect = Expect::Comma;
        }
        if (m_levels.size() < LevelsKept && m_deep == 0) {
            m_levels.push_back({});
            m_levels.back().object = object;
            if (m_forms != nullptr) {
                m_levelForms.resize(m_levels.size());
                m_levelForms.back() = {};
            }
        } else {
            ++m_deep;
        }
    }

    void pop(std::vector<FoundPair>& out)
    {
        if (m_deep > 0) {
            --m_deep;
        } else if (!m_levels.empty()) {
            giveFormed(m_levels.size() - 1, out);
            m_levels.pop_back();
        }
        if (m_levels.empty()) {
            m_state = State::Outside;
        }
    }

    void reset(std::vector<FoundPair>& out)
    {
        giveAllFormed(out);
        m_levels.clear();
        m_deep = 0;
        m_state = State::Outside;
    }

    // The pair of level index that waited for its object's end, with the form its members gave.
    void giveFormed(std::size_t index, std::vector<FoundPair>& out)
    {
        Level& level = m_levels[index];
        if (!level.formed) {
            return;
        }
        level.formed = false;
        level.done = true;
        if (!completePair(level.address.at, level.address.view(), std::string_view(level.port.data(), level.portLength),
                          level.formedAt, out)) {
            return;
        }
        HeldForm& form = m_levelForms[index];
        if (!isLoginPart(form.user) || !isLoginPart(form.pass)) {
            form.user.clear();
            form.pass.clear();
        }
        if (form.scheme != Scheme::None || !form.user.empty()) {
            m_forms->push_back(std::move(form));
            out.back().form = static_cast<std::uint32_t>(m_forms->size());
        }
    }

    void giveAllFormed(std::vector<FoundPair>& out)
    {
        for (std::size_t i = 0; i < m_levels.size(); ++i) {
            giveFormed(i, out);
        }
    }

    // A value of the top object: a string, or a number's or word's text.
    void value(std::string_view text, bool isString, std::uint64_t at, std::vector<FoundPair>& out)
    {
        Level* level = top();
        if (level == nullptr || !level->object) {
            return;
        }
        if (level->expect != Expect::Value) {
            level->bad = true;
            return;
        }
        level->expect = Expect::Comma;
        if (level->bad || level->done) {
            return;
        }
        if (level->key == Key::Address && isString && isAddress(text) && !level->address.held()) {
            level->address.hold(text, at);
        } else if (level->key == Key::Port && isPort(text) && level->portLength == 0) {
            std::memcpy(level->port.data(), text.data(), text.size());
            level->portLength = text.size();
        } else if (level->key >= Key::User && isString && !m_stringLong) {
            HeldForm& form = m_levelForms[m_levels.size() - 1];
            if (level->key == Key::User && form.user.empty()) {
                form.user = text;
            } else if (level->key == Key::Pass && form.pass.empty()) {
                form.pass = text;
            } else if (level->key == Key::Scheme && form.scheme == Scheme::None) {
                form.scheme = schemeNamed(text);
            }
        }
        if (level->address.held() && level->portLength > 0 && !level->formed) {
            if (m_forms != nullptr) {
                level->formed = true;
                level->formedAt = m_at;
                return;
            }
            level->done = true;
            completePair(level->address.at, level->address.view(),
                         std::string_view(level->port.data(), level->portLength), m_at, out);
        }
    }

    void endString(std::vector<FoundPair>& out)
    {
        Level* level = top();
        if (level == nullptr || !level->object) {
            return;
        }
        const std::string_view text = m_stringLong ? std::string_view("\\") : std::string_view(m_string);
        if (level->expect == Expect::Key) {
            const std::string name = columnName(text);
            level->key = name == "ip" || name == "host" || name == "address" ? Key::Address
                : name == "port"                                             ? Key::Port
                                                                             : Key::Other;
            if (m_forms != nullptr && level->key == Key::Other) {
                level->key = name == "username" || name == "user"              ? Key::User
                    : name == "password" || name == "pass"                     ? Key::Pass
                    : name == "protocol" || name == "type" || name == "scheme" ? Key::Scheme
                                                                               : Key::Other;
            }
            level->expect = Expect::Colon;
        } else {
            value(text, true, m_stringAt, out);
        }
    }

    void step(char c, std::uint64_t at, std::vector<FoundPair>& out)
    {
        m_at = at;
        switch (m_state) {
        case State::Outside:
            if (c == '{') {
                push(true);
                m_state = State::Structure;
            }
            return;
        case State::String:
            if (c == '"') {
                m_state = State::Structure;
                endString(out);
            } else if (c == '\n' || c == '\r') {
                reset(out);
            } else if (c == '\\') {
                m_stringLong = true;
                m_state = State::Escape;
            } else if (m_string.size() < m_stringKeep) {
                m_string += c;
            } else {
                m_stringLong = true;
            }
            return;
        case State::Escape:
            if (c == '\n' || c == '\r') {
                reset(out);
            } else {
                m_state = State::String;
            }
            return;
        case State::Number:
        case State::Word:
            if (isDigit(c) || isLetter(c) || c == '.' || c == '+' || c == '-') {
                if (m_string.size() < StringKeep) {
                    m_string += c;
                } else {
                    m_stringLong = true;
                }
                return;
            }
            m_state = State::Structure;
            value(m_stringLong ? std::string_view("-") : std::string_view(m_string), false, m_stringAt, out);
            step(c, at, out);
            return;
        case State::Structure:
            break;
        }
        if (isSpace(c)) {
            return;
        }
        Level* level = top();
        switch (c) {
        case '"':
            m_state = State::String;
            m_string.clear();
            m_stringLong = false;
            m_stringAt = at + 1;
            return;
        case '{':
            push(true);
            return;
        case '[':
            push(false);
            return;
        case '}':
        case ']':
            pop(out);
            return;
        case ':':
            if (level != nullptr && level->object) {
                if (level->expect == Expect::Colon) {
                    level->expect = Expect::Value;
                } else {
                    level->bad = true;
                }
            }
            return;
        case ',':
            if (level != nullptr && level->object) {
                if (level->expect != Expect::Comma) {
                    level->bad = true;
                }
                level->expect = Expect::Key;
            }
            return;
        default:
            if (isDigit(c) || isLetter(c) || c == '-') {
                m_state = c == '-' || isDigit(c) ? State::Number : State::Word;
                m_string.assign(1, c);
                m_stringLong = false;
                m_stringAt = at;
            } else if (level != nullptr && level->object) {
                level->bad = true;
            }
            return;
        }
    }

    State m_state = State::Outside;
    std::uint64_t m_at = 0;
    std::vector<Level> m_levels;
    // Levels opened beyond those followed.
    std::size_t m_deep = 0;
    std::string m_string;
    // How much of a string is read: a login's part at its longest when forms are kept.
    std::size_t m_stringKeep = StringKeep;
    std::vector<HeldForm>* m_forms = nullptr;
    // The forms of m_levels, when they are kept.
    std::vector<HeldForm> m_levelForms;
    std::uint64_t m_stringAt = 0;
    bool m_stringLong = false;
};

PairFinder::PairFinder(std::uint64_t at)
    : m_lines(std::make_unique<Lines>())
    , m_tables(std::make_unique<Tables>())
    , m_objects(std::make_unique<Objects>())
    , m_fed(at)
{
}

PairFinder::~PairFinder() = default;

void PairFinder::feed(std::string_view piece, std::vector<FoundPair>& out)
{
    if (m_ended) {
        return;
    }
    // The text ends at its first NUL byte, as every source's does.
    if (const std::size_t nul = piece.find('\0'); nul != None) {
        piece = piece.substr(0, nul);
        m_ended = true;
    }
    m_lines->feed(piece, m_fed, out);
    m_tables->feed(piece, m_fed, out);
    m_objects->feed(piece, m_fed, out);
    m_fed += piece.size();
}

void PairFinder::finish(std::vector<FoundPair>& out)
{
    m_lines->finish(m_fed, out);
    m_tables->finish(m_fed, out);
    m_objects->finish(m_fed, out);
}

void PairFinder::skipTo(std::uint64_t at)
{
    assert(mark().quiet && at >= m_fed && "nothing held that the text skipped could change");
    m_fed = at;
}

PairFinder::Mark PairFinder::mark() const
{
    Mark mark;
    mark.quiet = m_lines->quiet() && m_objects->quiet();
    mark.ended = m_ended;
    m_tables->mark(mark);
    return mark;
}

std::uint64_t PairFinder::lastTableAt() const
{
    return m_tables->openedAt();
}

std::uint64_t PairFinder::settled() const
{
    const std::uint64_t pending = std::min({m_lines->pending(), m_tables->pending(), m_objects->pending()});
    const std::uint64_t given = m_fed > Window ? m_fed - Window : 0;
    return std::min(m_fed, std::max(pending, given));
}

void PairFinder::keepForms(std::vector<HeldForm>* forms)
{
    m_lines->keepForms(forms);
    m_objects->keepForms(forms);
    m_tables->keepForms(forms);
}

namespace {

// The cut after from: right after the first line end at least step bytes on, where a line of
// delimited text has just ended; both sides of a join cut a chunk the same way.
std::size_t nextCut(std::string_view text, std::size_t from, std::size_t step)
{
    if (text.size() - from <= step) {
        return text.size();
    }
    const std::size_t lf = text.find('\n', from + step);
    return lf == None ? text.size() : lf + 1;
}

// How far back a chunk that begins inside a table looks for the table's start, a block at a time,
// and how much of the table it reads for the header.
constexpr std::size_t LookBackBlock = std::size_t {16} << 10;
constexpr std::uint64_t LookBackMost = std::uint64_t {256} << 10;
constexpr std::size_t HeaderRead = std::size_t {4} << 10;

// The name of the tag whose < stands at i, lower case, when it is of at most 6 letters (else
// empty), written into name; closing tells the / of a closing tag.
std::string_view tagNameAt(std::string_view text, std::size_t i, std::array<char, 6>& name, bool& closing)
{
    std::size_t j = i + 1;
    closing = j < text.size() && text[j] == '/';
    j += closing ? 1 : 0;
    std::size_t length = 0;
    for (; j < text.size() && (isLetter(text[j]) || isDigit(text[j])); ++j) {
        if (length == name.size()) {
            return {};
        }
        name[length++] = lower(text[j]);
    }
    return {name.data(), length};
}

// Whether the first table tag of text is of a table's inside (a row, a cell, a table's end): the
// text then begins inside a table begun before it.
bool opensInsideTable(std::string_view text)
{
    for (std::size_t i = text.find('<'); i != None; i = text.find('<', i + 1)) {
        std::array<char, 6> buffer {};
        bool closing = false;
        const std::string_view name = tagNameAt(text, i, buffer, closing);
        if (name == "table") {
            return closing;
        }
        if (name == "tr" || name == "td" || name == "th" || name == "tbody" || name == "thead") {
            return true;
        }
    }
    return false;
}

// Where the last <table tag of text begins, or None.
std::size_t lastTableStart(std::string_view text)
{
    for (std::size_t i = text.rfind('<'); i != None; i = i == 0 ? None : text.rfind('<', i - 1)) {
        // Most tags there are rows' and cells': their second letter tells them apart at once.
        if (i + 2 < text.size() && lower(text[i + 2]) != 'a') {
            continue;
        }
        std::array<char, 6> buffer {};
        bool closing = false;
        if (tagNameAt(text, i, buffer, closing) == "table" && !closing) {
            return i;
        }
    }
    return None;
}

// Bytes read into, not cleared first.
class ReadBuffer
{
public:
    void reserve(std::size_t size)
    {
        if (size > m_size) {
            m_bytes.reset(new char[size]);
            m_size = size;
        }
    }
    char* data() { return m_bytes.get(); }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
};

} // namespace

// Where tables of a text begin, as the chunks searched found them, for a chunk that begins inside
// a table whose start lies further back than it looks; a few of the last kept.
class TableStarts
{
public:
    void add(std::uint64_t at)
    {
        const std::lock_guard lock(m_mutex);
        const auto place = std::lower_bound(m_starts.begin(), m_starts.end(), at);
        if (place != m_starts.end() && *place == at) {
            return;
        }
        m_starts.insert(place, at);
        if (m_starts.size() > Kept) {
            m_starts.erase(m_starts.begin());
        }
    }
    // The last start before at, or Unsettled.
    std::uint64_t before(std::uint64_t at)
    {
        const std::lock_guard lock(m_mutex);
        const auto place = std::lower_bound(m_starts.begin(), m_starts.end(), at);
        return place == m_starts.begin() ? Unsettled : *(place - 1);
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_starts.clear();
    }

private:
    static constexpr std::size_t Kept = 64;
    std::mutex m_mutex;
    std::vector<std::uint64_t> m_starts;
};

struct PairMerge::Chunk
{
    // Where the chunk's own text ends, what had been found and the finder's mark there.
    struct Cut
    {
        std::size_t end = 0;
        std::size_t found = 0;
        PairFinder::Mark mark;
    };

    // From base: the bytes before at that a match of the chunk may begin with, the chunk's own
    // text [at, end) and the bytes after it that a match's port may end in. A chunk read from
    // file by its helper keeps only its head here, up to its first cut, until readWhole().
    std::string text;
    std::uint64_t base = 0;
    std::uint64_t at = 0;
    std::uint64_t end = 0;
    const platform::File* file = nullptr;
    bool headOnly = false;
    // The text's table starts, shared by its chunks, and the one this chunk's finder began at.
    TableStarts* tables = nullptr;
    std::uint64_t tableAt = Unsettled;
    // Read from file: where the bytes read stop, and whether the whole text ends in this chunk
    // (a NUL byte, the file's end, a failed read), end then cut back to where it does.
    std::uint64_t textEnd = 0;
    bool endsText = false;
    std::error_code error;
    std::unique_ptr<PairFinder> finder;
    std::vector<FoundPair> found;
    std::vector<Cut> cuts;
    // The valid entries written whole whose colons stand in [at, end), and where the first match
    // (valid or not) began and the last ended.
    std::vector<PairMerge::Placed> whole;
    bool any = false;
    std::uint64_t firstBegin = 0;
    std::uint64_t lastEnd = 0;
    // Under the helpers' lock.
    bool done = false;
    std::exception_ptr failed;

    std::string_view own() const
    {
        return std::string_view(text).substr(static_cast<std::size_t>(at - base), static_cast<std::size_t>(end - at));
    }

    // Reads [base, end + LookAhead) from file into buffer, up to the text's first NUL byte.
    std::string_view read(ReadBuffer& buffer)
    {
        const auto wanted = static_cast<std::size_t>(end + ProxyScanner::LookAhead - base);
        buffer.reserve(wanted);
        std::size_t got = 0;
        bool nul = false;
        while (got < wanted) {
            const platform::Result<std::size_t> read = file->readAt(buffer.data() + got, wanted - got, base + got);
            if (!read) {
                error = read.error();
                break;
            }
            if (*read == 0) {
                break;
            }
            if (const char* nulAt = simd::findByte(buffer.data() + got, *read, '\0'); nulAt != nullptr) {
                got = static_cast<std::size_t>(nulAt - buffer.data());
                nul = true;
                break;
            }
            got += *read;
        }
        textEnd = base + got;
        // A text that ends in the bytes after the chunk ends in the next chunk, which reads them too.
        if (error || ((nul || got < wanted) && textEnd <= end)) {
            endsText = true;
            end = std::max(at, std::min(end, textEnd));
        }
        return {buffer.data(), got};
    }

    // Finds the entries written whole in all (the chunk's text from base), none beginning before
    // searchFrom (at least base).
    void scanWhole(std::string_view all, std::uint64_t searchFrom)
    {
        whole.clear();
        any = false;
        if (all.size() < end - base) {
            return;
        }
        ProxyScanner::scan(all, static_cast<std::size_t>(at - base), static_cast<std::size_t>(end - base),
                           static_cast<std::size_t>(searchFrom - base), [&](const Candidate& c) {
                               if (!any) {
                                   firstBegin = base + c.begin;
                                   any = true;
                               }
                               lastEnd = base + c.end;
                               if (c.valid) {
                                   whole.push_back({base + c.begin, c.entry});
                               }
                           });
    }

    // A chunk that begins inside a table: its finder reads the table's header first, so that it
    // reads the chunk's rows with the table's roles as the join's finder does and agrees with it at
    // the first cut. The table's start is looked for in the bytes before base, else taken from
    // those other chunks found. A guess: where it is wrong, the marks differ and the join reads on.
    void beginAtTable(std::string_view all, std::unique_ptr<char[]>& before)
    {
        if (!before) {
            before.reset(new char[LookBackBlock + 8]);
        }
        std::uint64_t start = Unsettled;
        // Block by block backwards, each with the few bytes after it that a tag's name read from
        // its end takes.
        for (std::uint64_t blockEnd = base; blockEnd > 0 && base - blockEnd < LookBackMost && start == Unsettled;) {
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(LookBackBlock, blockEnd));
            const auto after = static_cast<std::size_t>(std::min<std::uint64_t>(8, base - blockEnd));
            if (!readAll(before.get(), size + after, blockEnd - size)) {
                return;
            }
            const std::size_t table = lastTableStart(std::string_view(before.get(), size + after));
            if (table != None) {
                start = blockEnd - size + table;
            }
            blockEnd -= size;
        }
        if (start == Unsettled && tables != nullptr) {
            start = tables->before(base);
        }
        if (start == Unsettled) {
            return;
        }
        tableAt = start;
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(HeaderRead, base - start));
        if (!readAll(before.get(), size, start)) {
            return;
        }
        const std::string_view head(before.get(), size);
        finder = std::make_unique<PairFinder>(start);
        // Its rows change nothing once the header has given the table's roles: the finder reads on
        // from the chunk's start, as if they came right after it.
        for (std::size_t line = 0; line < head.size();) {
            const std::size_t lf = head.find('\n', line);
            const std::size_t next = lf == None ? head.size() : lf + 1;
            finder->feed(head.substr(line, next - line), found);
            line = next;
            const PairFinder::Mark mark = finder->mark();
            if (mark.quiet && mark.inTable && mark.rows) {
                finder->skipTo(at);
                return;
            }
        }
        if (start + size == base) {
            finder->feed(all.substr(0, static_cast<std::size_t>(at - base)), found);
        } else {
            // A header longer than what is read: no guess.
            finder.reset();
        }
    }

    bool readAll(char* into, std::size_t size, std::uint64_t offset) const
    {
        for (std::size_t got = 0; got < size;) {
            const platform::Result<std::size_t> read = file->readAt(into + got, size - got, offset + got);
            if (!read || *read == 0) {
                return false;
            }
            got += *read;
        }
        return true;
    }

    // What a helper does with the chunk: its entries written whole, as if no match ended after its
    // base (the join checks it), and its pairs, cut every step bytes.
    void search(std::size_t step, ReadBuffer& buffer, std::unique_ptr<char[]>& before)
    {
        const std::string_view all = file != nullptr ? read(buffer) : std::string_view(text);
        scanWhole(all, base);
        const std::string_view own
            = all.substr(std::min(all.size(), static_cast<std::size_t>(at - base)), static_cast<std::size_t>(end - at));
        if (file != nullptr && all.size() >= at - base && opensInsideTable(own.substr(0, step))) {
            beginAtTable(all, before);
        }
        if (!finder) {
            finder = std::make_unique<PairFinder>(at);
        }
        for (std::size_t from = 0; from < own.size();) {
            const std::size_t to = nextCut(own, from, step);
            finder->feed(own.substr(from, to - from), found);
            cuts.push_back({to, found.size(), finder->mark()});
            from = to;
        }
        if (tables != nullptr) {
            const std::uint64_t last = finder->lastTableAt();
            if (last != Unsettled) {
                tables->add(last);
            } else if (tableAt != Unsettled) {
                tables->add(tableAt);
            }
        }
        if (file != nullptr) {
            // Most joins read no further than the first cut.
            const std::size_t head = static_cast<std::size_t>(at - base) + (cuts.empty() ? 0 : cuts.front().end);
            text.assign(all.data(), std::min(all.size(), head));
            headOnly = true;
        }
    }
};

PairHelpers::PairHelpers(std::size_t threads)
{
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

PairHelpers::~PairHelpers()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

bool PairHelpers::take()
{
    const std::lock_guard lock(m_mutex);
    if (m_taken || m_threads.empty()) {
        return false;
    }
    m_taken = true;
    return true;
}

void PairHelpers::give()
{
    const std::lock_guard lock(m_mutex);
    assert(m_taken && "given back by the merge that has them");
    m_taken = false;
}

void PairHelpers::post(std::shared_ptr<Chunk> chunk, std::size_t step)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.emplace_back(std::move(chunk), step);
    }
    m_wake.notify_one();
}

bool PairHelpers::done(const Chunk& chunk)
{
    const std::lock_guard lock(m_mutex);
    return chunk.done;
}

void PairHelpers::wait(const Chunk& chunk)
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&chunk] { return chunk.done; });
}

void PairHelpers::run()
{
    const RunOwner::Enrolment enrolment;
    platform::runBelowNormalPriority();
    // Chunks read from a file come into this one buffer, which stays in the cache.
    ReadBuffer buffer;
    std::unique_ptr<char[]> before;
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit) {
            return;
        }
        const auto [chunk, step] = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            chunk->search(step, buffer, before);
        } catch (...) {
            chunk->failed = std::current_exception();
        }
        lock.lock();
        chunk->done = true;
        m_done.notify_all();
    }
}

PairMerge::PairMerge()
    : m_tableStarts(std::make_unique<TableStarts>())
    , m_finder(std::make_unique<PairFinder>())
{
}

PairMerge::PairMerge(std::shared_ptr<PairHelpers> helpers)
    : PairMerge(std::move(helpers), Aside {})
{
}

PairMerge::PairMerge(std::shared_ptr<PairHelpers> helpers, Aside aside)
    : m_aside(aside)
    , m_helpers(std::move(helpers))
    , m_tableStarts(std::make_unique<TableStarts>())
    , m_finder(std::make_unique<PairFinder>())
{
    assert(m_aside.chunkSize > 0 && m_aside.step > 0);
}

PairMerge::~PairMerge()
{
    reset();
}

void PairMerge::reset()
{
    // A text given up midway: its chunks are not joined.
    if (m_helpers) {
        for (const std::shared_ptr<Chunk>& chunk : m_chunks) {
            m_helpers->wait(*chunk);
        }
    }
    m_chunks.clear();
    if (m_has) {
        m_helpers->give();
        m_has = false;
    }
    m_inOrder = false;
    m_file.reset();
    m_tableStarts->clear();
    m_gathered.clear();
    m_gatheredBase = 0;
    m_gatheredAt = 0;
    m_lastEnd = 0;
    m_plainKnown = 0;
    m_finder = std::make_unique<PairFinder>();
    m_found.clear();
    m_plain.clear();
    m_waiting.clear();
}

void PairMerge::feed(std::string_view piece)
{
    if (!scans()) {
        m_finder->feed(piece, m_found);
        return;
    }
    assert(piece.find('\0') == None);
    if (m_gathered.capacity() - m_gathered.size() < piece.size()) {
        // Grown at once to a chunk's size, not step by step.
        m_gathered.reserve(std::max(m_gathered.size() + piece.size(), m_aside.chunkSize + Margin));
    }
    m_gathered.append(piece);
    // A chunk's last colons wait for the bytes that decide their ports, which the next one begins
    // with.
    const std::uint64_t gatheredEnd = m_gatheredBase + m_gathered.size();
    if (gatheredEnd - m_gatheredAt >= std::max<std::size_t>(m_aside.chunkSize, ProxyScanner::LookAhead + 1)) {
        send(gatheredEnd - ProxyScanner::LookAhead);
    }
}

void PairMerge::send(std::uint64_t end)
{
    std::shared_ptr<Chunk> chunk = spareChunk();
    chunk->base = m_gatheredBase;
    chunk->at = m_gatheredAt;
    chunk->end = end;
    // The next chunk's matches may begin so far back.
    const std::uint64_t nextBase
        = std::max(m_gatheredBase, end - std::min<std::uint64_t>(end, ProxyScanner::LookBehind));
    // The chunk's text becomes the chunk's; the spare it had gathers the next one.
    chunk->text.assign(m_gathered, static_cast<std::size_t>(nextBase - m_gatheredBase));
    chunk->text.swap(m_gathered);
    m_gatheredBase = nextBase;
    m_gatheredAt = end;
    if (!m_has && !m_inOrder && !m_helpers->take()) {
        // Another text has them: this one is read in order, as it would be without them.
        m_inOrder = true;
    }
    m_has = m_has || !m_inOrder;
    if (m_inOrder) {
        joinDone(true);
        inOrder(*chunk);
        recycle(std::move(chunk));
        return;
    }
    // What waits to be joined stays bounded: a few chunks beyond one per helper.
    while (m_chunks.size() >= m_helpers->count() + 2) {
        m_helpers->wait(*m_chunks.front());
        join(*m_chunks.front());
        recycle(std::move(m_chunks.front()));
        m_chunks.pop_front();
    }
    m_chunks.push_back(chunk);
    m_helpers->post(std::move(chunk), m_aside.step);
}

void PairMerge::inOrder(Chunk& chunk)
{
    chunk.scanWhole(chunk.text, std::max(m_lastEnd, chunk.base));
    m_plain.insert(m_plain.end(), chunk.whole.begin(), chunk.whole.end());
    if (chunk.any) {
        m_lastEnd = chunk.lastEnd;
    }
    m_plainKnown = chunk.end - std::min<std::uint64_t>(chunk.end, ProxyScanner::LookBehind);
    m_finder->feed(chunk.own(), m_found);
}

void PairMerge::readWhole(Chunk& chunk)
{
    if (!chunk.headOnly) {
        return;
    }
    // The bytes its helper read, read again: a file that fails or shrinks meanwhile ends the run's
    // reading of it here.
    const auto size = static_cast<std::size_t>(chunk.textEnd - chunk.base);
    chunk.text.resize(size);
    for (std::size_t got = 0; got < size;) {
        const platform::Result<std::size_t> read
            = chunk.file->readAt(chunk.text.data() + got, size - got, chunk.base + got);
        if (!read) {
            throw std::system_error(read.error());
        }
        if (*read == 0) {
            throw std::system_error(std::make_error_code(std::errc::io_error));
        }
        got += *read;
    }
    chunk.headOnly = false;
}

std::optional<std::error_code> PairMerge::read(const std::string& path,
                                               const std::function<void(std::vector<std::uint64_t>&)>& onEntries)
{
    assert(m_chunks.empty() && !m_has && "read() begins a text");
    const platform::Result<std::uint64_t> size = platform::fileSize(path);
    // A short file is read in order (feed()), as it is mostly by the time the helpers start.
    if (!scans() || !size || *size < 2 * m_aside.chunkSize || !m_helpers->take()) {
        return std::nullopt;
    }
    m_has = true;
    platform::Result<platform::File> opened = platform::File::openDiskFile(path);
    if (!opened) {
        m_helpers->give();
        m_has = false;
        return opened.error();
    }
    m_file = std::make_unique<platform::File>(std::move(*opened));
    std::vector<std::uint64_t> out;
    std::uint64_t next = 0;
    std::error_code error;
    for (bool ended = false; !ended;) {
        // A few chunks beyond one per helper; past the size the file had, one at a time, for a file
        // that grows.
        while (m_chunks.size() < m_helpers->count() + 2 && (next < *size || m_chunks.empty())) {
            std::shared_ptr<Chunk> chunk = spareChunk();
            chunk->file = m_file.get();
            chunk->tables = m_tableStarts.get();
            chunk->at = next;
            chunk->base = next - std::min<std::uint64_t>(next, ProxyScanner::LookBehind);
            chunk->end = next + m_aside.chunkSize;
            next = chunk->end;
            m_chunks.push_back(chunk);
            m_helpers->post(std::move(chunk), m_aside.step);
        }
        Chunk& chunk = *m_chunks.front();
        m_helpers->wait(chunk);
        join(chunk);
        ended = chunk.endsText;
        error = chunk.error;
        recycle(std::move(m_chunks.front()));
        m_chunks.pop_front();
        releaseBefore(std::min(m_plainKnown, m_finder->settled()), out);
        onEntries(out);
        out.clear();
    }
    // The chunks after the text's end are not joined.
    for (const std::shared_ptr<Chunk>& chunk : m_chunks) {
        m_helpers->wait(*chunk);
    }
    m_chunks.clear();
    m_finder->finish(m_found);
    releaseBefore(Unsettled, out);
    onEntries(out);
    m_helpers->give();
    m_has = false;
    m_file.reset();
    return error;
}

std::shared_ptr<PairMerge::Chunk> PairMerge::spareChunk()
{
    if (m_spares.empty()) {
        return std::make_shared<Chunk>();
    }
    std::shared_ptr<Chunk> chunk = std::move(m_spares.back());
    m_spares.pop_back();
    return chunk;
}

void PairMerge::recycle(std::shared_ptr<Chunk> chunk)
{
    // Chunks already faulted in, as many as may be in flight, rather than fresh memory for each.
    const std::size_t keep = m_helpers && m_helpers->count() > 0 ? m_helpers->count() + 3 : 1;
    if (m_spares.size() >= keep) {
        return;
    }
    chunk->text.clear();
    chunk->file = nullptr;
    chunk->headOnly = false;
    chunk->tables = nullptr;
    chunk->tableAt = Unsettled;
    chunk->endsText = false;
    chunk->error = {};
    chunk->finder.reset();
    chunk->found.clear();
    chunk->cuts.clear();
    chunk->whole.clear();
    chunk->any = false;
    chunk->done = false;
    chunk->failed = nullptr;
    m_spares.push_back(std::move(chunk));
}

void PairMerge::joinDone(bool wait)
{
    while (!m_chunks.empty()) {
        Chunk& chunk = *m_chunks.front();
        if (wait) {
            m_helpers->wait(chunk);
        } else if (!m_helpers->done(chunk)) {
            return;
        }
        join(chunk);
        recycle(std::move(m_chunks.front()));
        m_chunks.pop_front();
    }
}

void PairMerge::join(Chunk& chunk)
{
    if (chunk.failed) {
        std::rethrow_exception(chunk.failed);
    }
    if (chunk.any && chunk.firstBegin < m_lastEnd) {
        // A match of the text before runs into the chunk's first one: rare, so the chunk is
        // scanned again, from where that match ended.
        readWhole(chunk);
        chunk.scanWhole(chunk.text, m_lastEnd);
    }
    m_plain.insert(m_plain.end(), chunk.whole.begin(), chunk.whole.end());
    if (chunk.any) {
        m_lastEnd = chunk.lastEnd;
    }
    m_plainKnown = chunk.end - std::min<std::uint64_t>(chunk.end, ProxyScanner::LookBehind);
    std::size_t from = 0;
    for (const Chunk::Cut& cut : chunk.cuts) {
        if (chunk.headOnly && static_cast<std::size_t>(chunk.at - chunk.base) + cut.end > chunk.text.size()) {
            readWhole(chunk);
        }
        m_finder->feed(chunk.own().substr(from, cut.end - from), m_found);
        from = cut.end;
        const PairFinder::Mark mark = m_finder->mark();
        if (mark.quiet && mark == cut.mark) {
            // From here on the chunk's finder is in the state that reading in order gives.
            // Straight into those waiting, not copied through m_found first.
            addWaiting(m_found, 0);
            m_found.clear();
            addWaiting(chunk.found, cut.found);
            m_finder = std::move(chunk.finder);
            break;
        }
    }
}

void PairMerge::release(std::uint64_t limit, std::vector<std::uint64_t>& out)
{
    if (!m_chunks.empty()) {
        joinDone(false);
    }
    if (scans()) {
        limit = std::min(limit, m_plainKnown);
    }
    releaseBefore(std::min(limit, m_finder->settled()), out);
}

void PairMerge::finish(std::vector<std::uint64_t>& out)
{
    if (scans()) {
        if (!m_chunks.empty()) {
            joinDone(true);
        }
        // The rest, to the text's end.
        std::shared_ptr<Chunk> rest = spareChunk();
        rest->base = m_gatheredBase;
        rest->at = m_gatheredAt;
        rest->end = m_gatheredBase + m_gathered.size();
        rest->text.swap(m_gathered);
        inOrder(*rest);
        recycle(std::move(rest));
    }
    m_finder->finish(m_found);
    releaseBefore(Unsettled, out);
    if (m_has) {
        m_helpers->give();
        m_has = false;
    }
}

void PairMerge::addWaiting(const std::vector<FoundPair>& found, std::size_t from)
{
    if (from >= found.size()) {
        return;
    }
    // The new pairs mostly come in order, after those waiting: sorted and merged, not all again.
    // Stable both, so that pairs added in turns are ordered as if added at once.
    const auto before = [](const FoundPair& a, const FoundPair& b) { return a.at < b.at; };
    const auto waiting = static_cast<std::ptrdiff_t>(m_waiting.size());
    m_waiting.insert(m_waiting.end(), found.begin() + static_cast<std::ptrdiff_t>(from), found.end());
    const auto added = m_waiting.begin() + waiting;
    if (!std::is_sorted(added, m_waiting.end(), before)) {
        std::stable_sort(added, m_waiting.end(), before);
    }
    if (waiting > 0 && before(*added, *(added - 1))) {
        std::inplace_merge(m_waiting.begin(), added, m_waiting.end(), before);
    }
}

void PairMerge::releaseBefore(std::uint64_t limit, std::vector<std::uint64_t>& out)
{
    addWaiting(m_found, 0);
    m_found.clear();
    const std::size_t most = out.size() + m_plain.size() + m_waiting.size();
    if (out.capacity() < most) {
        out.reserve(std::max(most, 2 * out.capacity()));
    }
    std::size_t pair = 0;
    while (true) {
        // The entries written whole before the next pair, then the pair: at one place, the pair first.
        const std::uint64_t pairAt = pair < m_waiting.size() ? m_waiting[pair].at : Unsettled;
        const std::uint64_t plainTo = std::min(limit, pairAt);
        // Taken in order, then erased from the front at once.
        std::size_t count = 0;
        while (count < m_plain.size() && m_plain[count].at < plainTo) {
            out.push_back(m_plain[count++].entry);
        }
        m_plain.erase(m_plain.begin(), m_plain.begin() + static_cast<std::ptrdiff_t>(count));
        if (pairAt >= limit) {
            break;
        }
        out.push_back(m_waiting[pair++].entry);
    }
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(pair));
}

} // namespace talvento
