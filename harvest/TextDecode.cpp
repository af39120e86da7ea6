/*
 * Tells a text's form by its first bytes and turns UTF-16, quoted-printable, base64 and MIME input
 * into plain bytes. For a message, MimeDecoder gathers header lines, learns from them how a part
 * is encoded, and sends the body through QuotedPrintable or Base64 or copies it. The open
 * boundaries form a stack, and a line matching an outer one drops the levels inside it. What a
 * piece leaves open lives in the decoder objects, so pieces must come in order, with finish() last
 * to write what is still held.
 */
#include "harvest/TextDecode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace talvento {

namespace {

// Changes only A to Z, whatever the locale; bytes from 0x80 up stay as they are.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The size test must come first: std::equal reads as many bytes of b as a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool startsIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// CR counts as blank because lines are cut at LF and may keep their CR. The result is a view into
// the caller's bytes, not a copy.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A header line's name and value; false when the line is none. Names are held to letters,
// digits and "-", beginning with a letter, as every header that matters here is written: so a
// line of text with a colon in it ("1.2.3.4:80") is no header.
bool splitHeader(std::string_view line, std::string_view& name, std::string_view& value)
{
    const std::size_t colon = line.find(':');
    // Refusing an empty name here is what makes name.front() below defined.
    if (colon == 0 || colon == std::string_view::npos) {
        return false;
    }
    name = line.substr(0, colon);
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(name.front()) || !std::all_of(name.begin(), name.end(), [&](char c) {
            return isLetter(c) || (c >= '0' && c <= '9') || c == '-';
        })) {
        return false;
    }
    // Only the first colon divides, so further colons belong to the value. A blank before the
    // colon ("Subject : x") has already failed the name test.
    value = trimmed(line.substr(colon + 1));
    return true;
}

bool isMultipart(std::string_view type)
{
    return startsIgnoringCase(trimmed(type), "multipart/");
}

// The boundary parameter of a Content-Type value, quoted or not; empty when it has none.
std::string_view boundaryOf(std::string_view type)
{
    // Each pass reads one parameter and cuts type down to what follows it. With multipart/mixed;
    // charset=x; boundary="a;b" the first pass skips charset and the second returns a;b, a view
    // into type that lives no longer than its bytes.
    for (std::size_t at = type.find(';'); at != std::string_view::npos; at = type.find(';')) {
        std::string_view rest = type.substr(at + 1);
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos) {
            return {};
        }
        const std::string_view name = trimmed(rest.substr(0, equals));
        rest = rest.substr(equals + 1);
        while (!rest.empty() && isBlank(rest.front())) {
            rest.remove_prefix(1);
        }
        std::string_view value;
        if (!rest.empty() && rest.front() == '"') {
            const std::size_t close = rest.find('"', 1);
            // The quoted form keeps semicolons and blanks inside the value; without a closing
            // quote the value runs to the end.
            value = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
        } else {
            const std::size_t stop = rest.find(';');
            value = trimmed(rest.substr(0, stop));
            // The rest keeps its semicolon, since the loop finds the next parameter by it.
            rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop);
        }
        if (equalsIgnoringCase(name, "boundary")) {
            return value;
        }
        type = rest;
    }
    return {};
}

// Accepts only an unbroken run of header lines up to the first empty line or the last whole line,
// so one line of ordinary text among them makes the answer false. Headers alone are not enough:
// "Name: x" by itself is refused.
bool looksLikeMime(std::string_view text)
{
    bool version = false;
    bool multipart = false;
    bool any = false;
    bool inType = false;
    std::string type;
    // Only whole lines are judged: the head may end inside one.
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            break;
        }
        if (isBlank(line.front())) {
            // A continuation line needs a header before it, so a text that starts with an indented
            // line is no message.
            if (!any) {
                return false;
            }
            if (inType) {
                type.append(line);
            }
            continue;
        }
        std::string_view name;
        std::string_view value;
        if (!splitHeader(line, name, value)) {
            return false;
        }
        any = true;
        version = version || equalsIgnoringCase(name, "MIME-Version");
        inType = equalsIgnoringCase(name, "Content-Type");
        if (inType) {
            type = value;
        }
        multipart = multipart || (inType && isMultipart(type));
    }
    return any && (version || multipart);
}

// Maps a byte to its six-bit value, to -2 for "=", which ends a group, or to -1 for a byte to
// skip. Index it through unsigned char, as a negative char would fall outside the array.
constexpr std::array<std::int8_t, 256> Base64Values = [] {
    std::array<std::int8_t, 256> values {};
    values.fill(-1);
    constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < Alphabet.size(); ++i) {
        values[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
    }
    values['='] = -2;
    return values;
}();

// The first line feed in data[0, n) that a "-" follows, or nullptr.
const char* nextDashLine(const char* data, std::size_t n)
{
    const char* const end = data + n;
    for (const char* p = data; p + 1 < end; ++p) {
        // The search stops one byte short of the end so that p[1] can be read. A line feed in the
        // very last byte is therefore not reported; MimeDecoder::decode checks for that one
        // itself.
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - 1 - p)));
        if (p == nullptr) {
            return nullptr;
        }
        if (p[1] == '-') {
            return p;
        }
    }
    return nullptr;
}

// Returns 0 to 15, or -1 for a byte that is no hex digit, which callers use as the test: 'F' gives
// 15, 'g' gives -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char l = lower(c);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

} // namespace

TextStart detectTextForm(std::string_view head)
{
    // Plain char may be signed, and then a byte of 0xFF would compare as -1.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    if (head.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        return {TextForm::Utf16Le, 2};
    }
    if (head.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        return {TextForm::Utf16Be, 2};
    }
    std::size_t skip = 0;
    if (head.starts_with("\xEF\xBB\xBF")) {
        skip = 3;
    } else {
        // Up to the first NUL character, which ends the text whatever follows.
        bool little = true;
        // Both orders start as possible and each unit rules out those it contradicts. A unit that
        // is not NUL has a nonzero byte, so after one unit at most one order is left: 68 00 leaves
        // little, 00 68 leaves big.
        bool big = true;
        std::size_t units = 0;
        for (std::size_t i = 0; i + 1 < head.size() && (little || big); i += 2, ++units) {
            if (byte(i) == 0 && byte(i + 1) == 0) {
                break;
            }
            little = little && byte(i + 1) == 0;
            big = big && byte(i) == 0;
        }
        // Without a whole unit before the NUL, both flags would still be true with nothing seen to
        // support either.
        if (units > 0 && (little || big)) {
            return {little ? TextForm::Utf16Le : TextForm::Utf16Be, 0};
        }
    }
    if (looksLikeMime(head.substr(skip))) {
        return {TextForm::Mime, skip};
    }
    // Here skip is 0 even after a UTF-8 mark, so in a plain text the mark's bytes stay part of the
    // text.
    return {};
}

void decodeUtf16(char* data, std::size_t units, bool bigEndian)
{
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    // The byte order only decides which byte of a pair is the low one: for 00 41 in big-endian
    // order a is 0x41 and b is 0, giving "A".
    const std::size_t low = bigEndian ? 1 : 0;
    // Unit i is read before byte i is written, and no later unit lies below byte i.
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned char a = in[2 * i + low];
        const unsigned char b = in[2 * i + 1 - low];
        // Both tests are needed: 0x20AC fails on its high byte, 0x00E9 on its low one. A surrogate
        // pair is two units and so becomes two NonAscii bytes.
        data[i] = b == 0 && a < 0x80 ? static_cast<char>(a) : NonAscii;
    }
}

// A state machine whose state outlives the call: "=4" at the end of one piece and "1" at the start
// of the next still give "A". Plain stretches are copied with memcpy, so in and out must not
// overlap.
std::size_t QuotedPrintable::decode(const char* in, std::size_t n, char* out)
{
    const char* p = in;
    const char* const end = in + n;
    char* o = out;
    while (p < end) {
        const char c = *p;
        switch (m_state) {
        case State::Text: {
            const void* equals = std::memchr(p, '=', static_cast<std::size_t>(end - p));
            const char* const stop = equals != nullptr ? static_cast<const char*>(equals) : end;
            std::memcpy(o, p, static_cast<std::size_t>(stop - p));
            o += stop - p;
            p = stop;
            if (equals != nullptr) {
                ++p;
                m_state = State::Equals;
            }
            break;
        }
        case State::Equals:
            if (hexValue(c) >= 0) {
                m_hex = c;
                m_state = State::Hex;
            } else if (c == '\n') {
                m_state = State::Text;
            } else if (c == '\r') {
                m_state = State::Cr;
            } else if (isBlank(c)) {
                m_state = State::Space;
            } else {
                // Not an escape: the "=" stands, and c is read as text.
                *o++ = '=';
                m_state = State::Text;
                // p has not moved, so the Text state reads c again.
                continue;
            }
            ++p;
            break;
        case State::Hex:
            m_state = State::Text;
            // The held "=" and digit go out as text and c is read again, since it may itself be an
            // "=": "=4=41" gives "=4A".
            if (hexValue(c) < 0) {
                *o++ = '=';
                *o++ = m_hex;
                continue;
            }
            *o++ = static_cast<char>(hexValue(m_hex) << 4 | hexValue(c));
            ++p;
            break;
        case State::Space:
            if (isBlank(c)) {
                ++p;
            } else if (c == '\n') {
                ++p;
                m_state = State::Text;
            } else if (c == '\r') {
                ++p;
                m_state = State::Cr;
            } else {
                *o++ = '=';
                m_state = State::Text;
            }
            break;
        case State::Cr:
            // "=" CR LF; a CR alone after "=" breaks softly too.
            if (c == '\n') {
                ++p;
            }
            // Any byte other than LF is left unread here and becomes the first byte of the text
            // after the break.
            m_state = State::Text;
            break;
        }
    }
    return static_cast<std::size_t>(o - out);
}

// In the Cr state nothing is owed, because the soft break is already complete. Resetting to Text
// lets the object decode another text.
std::size_t QuotedPrintable::finish(char* out)
{
    std::size_t written = 0;
    if (m_state == State::Equals || m_state == State::Space || m_state == State::Hex) {
        out[written++] = '=';
    }
    if (m_state == State::Hex) {
        out[written++] = m_hex;
    }
    m_state = State::Text;
    return written;
}

std::size_t Base64::decode(const char* in, std::size_t n, char* out)
{
    char* o = out;
    for (std::size_t i = 0; i < n; ++i) {
        const int value = Base64Values[static_cast<unsigned char>(in[i])];
        if (value >= 0) {
            m_bits = m_bits << 6 | static_cast<std::uint32_t>(value);
            // Four values make 24 bits, sent out high byte first: "TWFu" is 19, 22, 5, 46,
            // together 0x4D616E, "Man".
            if (++m_count == 4) {
                o[0] = static_cast<char>(m_bits >> 16 & 0xFF);
                o[1] = static_cast<char>(m_bits >> 8 & 0xFF);
                o[2] = static_cast<char>(m_bits & 0xFF);
                o += 3;
                m_count = 0;
                m_bits = 0;
            }
        } else if (value == -2) {
            // The first "=" writes the short group and clears the count, so a second one as in
            // "TQ==" finds nothing to write.
            o += flush(o);
        }
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t Base64::flush(char* out)
{
    std::size_t written = 0;
    // Two letters hold 12 bits, of which the lowest 4 are dropped; three hold 18, of which 2 are
    // dropped. "TQ" gives "M" and "TWE" gives "Ma". A lone letter has only 6 bits, too few for a
    // byte, and is discarded.
    if (m_count == 2) {
        out[written++] = static_cast<char>(m_bits >> 4 & 0xFF);
    } else if (m_count == 3) {
        out[written++] = static_cast<char>(m_bits >> 10 & 0xFF);
        out[written++] = static_cast<char>(m_bits >> 2 & 0xFF);
    }
    m_count = 0;
    m_bits = 0;
    return written;
}

std::size_t Base64::finish(char* out)
{
    return flush(out);
}

// Each turn of the loop is in one of three modes: collecting a header line, holding a line that
// may be a boundary, or passing body bytes on. Held bytes of earlier pieces can come out in this
// call, so the output may be longer than n.
std::size_t MimeDecoder::decode(const char* in, std::size_t n, char* out)
{
    char* o = out;
    std::size_t pos = 0;
    while (pos < n) {
        const void* found = nullptr;
        if (m_inHeaders) {
            found = std::memchr(in + pos, '\n', n - pos);
            const std::size_t end
                = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - in) : n;
            // Bytes beyond MaxHeader are dropped, yet pos still moves to the line's end: with
            // 16380 bytes held, a further 100 add only 4. The inner min keeps the subtraction from
            // wrapping.
            m_line.append(in + pos, std::min(end - pos, MaxHeader - std::min(MaxHeader, m_line.size())));
            pos = end;
            if (found == nullptr) {
                break;
            }
            ++pos;
            o = headerLine(o);
            continue;
        }
        if (m_lineStart) {
            // A line that begins with "-" may be a boundary: it is held until its end shows.
            if (m_probe.empty() && in[pos] != '-') {
                m_lineStart = false;
                continue;
            }
            found = std::memchr(in + pos, '\n', n - pos);
            const std::size_t end
                = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - in) : n;
            const std::size_t take = std::min(end - pos, ProbeMax - m_probe.size());
            m_probe.append(in + pos, take);
            pos += take;
            // At 384 bytes the line is given up as a boundary and goes to the body; what is left
            // of it follows as ordinary text.
            if (m_probe.size() == ProbeMax) {
                o = body(m_probe.data(), m_probe.size(), o);
                m_probe.clear();
                m_lineStart = false;
                continue;
            }
            if (found == nullptr) {
                break;
            }
            ++pos;
            bool close = false;
            const int level = boundaryLevel(m_probe, close);
            if (level >= 0) {
                m_probe.clear();
                o = atBoundary(level, close, o);
            } else {
                // The line feed was never put in the probe, so it is restored before the line goes
                // to the body. m_lineStart stays true for the next line.
                m_probe.push_back('\n');
                o = body(m_probe.data(), m_probe.size(), o);
                m_probe.clear();
            }
            continue;
        }
        // The body runs on to a line that begins with "-".
        found = nextDashLine(in + pos, n - pos);
        if (found != nullptr) {
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - in) + 1;
            // The line feed before the "-" goes out with the body, so a part's text keeps the line
            // break that stands before its boundary.
            o = body(in + pos, end - pos, o);
            pos = end;
            m_lineStart = true;
        } else {
            o = body(in + pos, n - pos, o);
            // Catches a line feed in the last byte, so that a "-" opening the next piece is still
            // seen as a line's start.
            m_lineStart = in[n - 1] == '\n';
            pos = n;
        }
    }
    return static_cast<std::size_t>(o - out);
}

// A last line without a line feed is still waiting in m_line or m_probe and is judged here as if
// it had ended, so a closing boundary at the very end counts. Afterwards the object is as new and
// can take another message.
std::size_t MimeDecoder::finish(char* out)
{
    char* o = out;
    if (m_inHeaders) {
        if (!m_line.empty()) {
            o = headerLine(o);
        }
    } else if (!m_probe.empty()) {
        bool close = false;
        const int level = boundaryLevel(m_probe, close);
        if (level >= 0) {
            o = atBoundary(level, close, o);
        } else {
            o = body(m_probe.data(), m_probe.size(), o);
        }
    }
    m_probe.clear();
    // Does nothing when atBoundary has already ended the part, because endPart clears the flags it
    // acts on.
    o = endPart(o);
    *this = MimeDecoder();
    return static_cast<std::size_t>(o - out);
}

// m_line is the line just read, m_header the header it may continue. A header is taken only when
// the next line shows that it has ended.
char* MimeDecoder::headerLine(char* out)
{
    std::string_view line(m_line);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    bool close = false;
    const int level = boundaryLevel(line, close);
    if (level >= 0) {
        // A part that ended inside its headers: nothing of it is text.
        m_line.clear();
        m_header.clear();
        return atBoundary(level, close, out);
    }
    if (!line.empty() && isBlank(line.front())) {
        // A folded header goes on.
        m_header.append(line.substr(0, MaxHeader - std::min(MaxHeader, m_header.size())));
        m_line.clear();
        return out;
    }
    // Must come before endHeaders, which needs the last header's value when the empty line
    // arrives.
    takeHeader();
    if (line.empty()) {
        endHeaders();
    } else {
        m_header.assign(line);
    }
    // Cleared only now, because line is a view into m_line.
    m_line.clear();
    return out;
}

// An empty m_header, as before the first header, fails the split and changes nothing. When a
// header is repeated, the later value replaces the earlier one.
void MimeDecoder::takeHeader()
{
    std::string_view name;
    std::string_view value;
    if (splitHeader(m_header, name, value)) {
        if (equalsIgnoringCase(name, "Content-Type")) {
            m_type.assign(value);
        } else if (equalsIgnoringCase(name, "Content-Transfer-Encoding")) {
            m_transfer.assign(value);
        }
    }
    m_header.clear();
}

void MimeDecoder::endHeaders()
{
    m_inHeaders = false;
    m_lineStart = true;
    m_scan = false;
    const std::string_view boundary = boundaryOf(m_type);
    if (isMultipart(m_type)) {
        // Its preamble, up to the first boundary, is no part.
        if (!boundary.empty() && boundary.size() <= MaxBoundary && m_boundaries.size() < MaxDepth) {
            m_boundaries.emplace_back(boundary);
        }
    } else {
        // A part without a type is plain text.
        const std::string_view type = trimmed(m_type);
        m_scan = type.empty() || startsIgnoringCase(type, "text/");
        const std::string_view transfer = trimmed(m_transfer);
        // Names other than these two, such as 7bit or 8bit, and a missing header mean that the
        // bytes are copied.
        m_encoding = equalsIgnoringCase(transfer, "quoted-printable") ? Encoding::QuotedPrintable
            : equalsIgnoringCase(transfer, "base64")                  ? Encoding::Base64
                                                                      : Encoding::AsIs;
        // A part that stopped at a NUL never had its decoder finished, so its leftover bits or "="
        // must not leak into this part.
        m_quoted = {};
        m_base64 = {};
        // Stays true when a NUL ends scanning, so that endPart still writes the separating line
        // feed.
        m_scanned = m_scan;
    }
    // Only now may the type go: boundary and type are views into it.
    m_type.clear();
    m_transfer.clear();
}

int MimeDecoder::boundaryLevel(std::string_view line, bool& close) const
{
    if (!line.starts_with("--")) {
        return -1;
    }
    line.remove_prefix(2);
    // Goes from the innermost level outwards, so an outer boundary is found even when the inner
    // multipart never closed.
    for (std::size_t level = m_boundaries.size(); level-- > 0;) {
        const std::string& boundary = m_boundaries[level];
        if (!line.starts_with(boundary)) {
            continue;
        }
        std::string_view rest = line.substr(boundary.size());
        close = rest.starts_with("--");
        if (close) {
            rest.remove_prefix(2);
        }
        // Only blanks may follow: with boundary "b", "--b" and "--b--" match but "--bc" does not.
        // close may have been set by a failed match, so it counts only with a level of 0 or more.
        if (trimmed(rest).empty()) {
            return static_cast<int>(level);
        }
    }
    return -1;
}

char* MimeDecoder::atBoundary(int level, bool close, char* out)
{
    // Comes first, because it still needs the old part's encoding and flags.
    out = endPart(out);
    // With three levels open, a boundary of level 1 leaves two if another part follows and one if
    // it closes.
    m_boundaries.resize(static_cast<std::size_t>(level) + (close ? 0 : 1));
    m_scan = false;
    // After a closing boundary no headers follow; the epilogue is read as body with m_scan false
    // and so gives nothing.
    m_inHeaders = !close;
    m_lineStart = true;
    m_header.clear();
    m_type.clear();
    m_transfer.clear();
    return out;
}

char* MimeDecoder::body(const char* data, std::size_t n, char* out)
{
    if (!m_scan) {
        return out;
    }
    std::size_t written = 0;
    switch (m_encoding) {
    case Encoding::AsIs:
        std::memcpy(out, data, n);
        written = n;
        break;
    case Encoding::QuotedPrintable:
        written = m_quoted.decode(data, n, out);
        break;
    case Encoding::Base64:
        written = m_base64.decode(data, n, out);
        break;
    }
    // The part's text ends at its first NUL; the parts after it are read on.
    const void* nul = std::memchr(out, '\0', written);
    // Returning the NUL's position discards it and the bytes after it, as the next write starts
    // there. Boundaries are still looked for while m_scan is false.
    if (nul != nullptr) {
        m_scan = false;
        return static_cast<char*>(const_cast<void*>(nul));
    }
    return out + written;
}

// Writes the decoder's held bytes, then the separator. Both flags end up false, so a second call
// writes nothing.
char* MimeDecoder::endPart(char* out)
{
    if (m_scan) {
        std::size_t written = 0;
        if (m_encoding == Encoding::QuotedPrintable) {
            written = m_quoted.finish(out);
        } else if (m_encoding == Encoding::Base64) {
            written = m_base64.finish(out);
        }
        // The decoder's last bytes can hold a NUL too, as an unfinished base64 group may decode to
        // one.
        const void* nul = std::memchr(out, '\0', written);
        out += nul != nullptr ? static_cast<const char*>(nul) - out : static_cast<std::ptrdiff_t>(written);
    }
    if (m_scanned) {
        *out++ = '\n';
    }
    m_scan = false;
    m_scanned = false;
    return out;
}

} // namespace talvento
