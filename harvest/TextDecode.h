#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// The texts that a decoding read tells apart by a file's first bytes. Each decoder here streams:
// what a piece leaves unfinished (half a code unit, an "=" of quoted-printable, part of a base64
// group, the start of a line that may be a boundary) is carried to the next piece, so a text cut
// anywhere decodes as it does whole.

enum class TextForm
{
    Plain,
    Utf16Le,
    Utf16Be,
    Mime,
};

struct TextStart
{
    TextForm form = TextForm::Plain;
    // Bytes of a byte-order mark before the text.
    std::size_t skip = 0;
};

// How many first bytes decide the form.
inline constexpr std::size_t DetectBytes = 4096;

// The form of a text from its first bytes (all of them when it has fewer than DetectBytes):
// UTF-16 by its byte-order mark, or without one when every other byte is NUL up to its first NUL
// character; a MIME message when it begins with headers that name MIME-Version or a multipart
// Content-Type (a UTF-8 byte-order mark before them passed over); otherwise plain, read as it stands.
TextStart detectTextForm(std::string_view head);

// What a character outside ASCII becomes in decoded text: a byte that no address holds.
inline constexpr char NonAscii = '\x80';

// Turns units UTF-16 code units at data (2 * units bytes) into one byte each at data: ASCII as it
// is (NUL included), anything else NonAscii.
void decodeUtf16(char* data, std::size_t units, bool bigEndian);

// Quoted-printable: "=XX" is one byte (hex digits in either case), "=" before a line break (CR LF,
// LF, with spaces or tabs between) is no byte; an "=" that begins neither stands as it is.
class QuotedPrintable
{
public:
    // Decodes in[0, n) to out, which has room for n + 2 bytes; returns how many it wrote.
    std::size_t decode(const char* in, std::size_t n, char* out);
    // Ends the text: writes what an unfinished "=" held, at most 2 bytes.
    std::size_t finish(char* out);

private:
    enum class State : std::uint8_t
    {
        Text,
        Equals,
        Hex,
        Space,
        Cr,
    };
    State m_state = State::Text;
    char m_hex = 0;
};

// Base64: every four letters of its alphabet are three bytes; "=" ends a group early; any other
// byte (line breaks, spaces, garbage) is passed over.
class Base64
{
public:
    // Decodes in[0, n) to out, which has room for n bytes; returns how many it wrote.
    std::size_t decode(const char* in, std::size_t n, char* out);
    // Ends the text: writes the bytes of an unfinished group, at most 2.
    std::size_t finish(char* out);

private:
    std::size_t flush(char* out);

    std::uint32_t m_bits = 0;
    unsigned m_count = 0;
};

// A MIME message read in pieces: the text of its text/* parts, each decoded by its own
// Content-Transfer-Encoding, in message order, with a line feed after each, so that no address
// runs from one part into the next. Headers may be folded; a part that is itself multipart is
// read through, to MaxDepth levels. A part's text ends at its first NUL; other parts, the
// preamble, the epilogue and parts of other types give nothing. Memory stays bounded: a header is
// kept to MaxHeader bytes and a line that may be a boundary to ProbeMax.
class MimeDecoder
{
public:
    // Bytes a call may write beyond the bytes it is given.
    static constexpr std::size_t Slack = 512;
    static constexpr std::size_t MaxBoundary = 256;
    static constexpr std::size_t ProbeMax = MaxBoundary + 128;
    static constexpr std::size_t MaxHeader = 16384;
    static constexpr std::size_t MaxDepth = 16;

    // Decodes the next in[0, n) of the message to out, which has room for n + Slack bytes; returns
    // how many it wrote. out never receives a NUL.
    std::size_t decode(const char* in, std::size_t n, char* out);
    // Ends the message, also where a part or a boundary never closed: writes the rest, at most Slack.
    std::size_t finish(char* out);

private:
    enum class Encoding : std::uint8_t
    {
        AsIs,
        QuotedPrintable,
        Base64,
    };

    char* headerLine(char* out);
    void takeHeader();
    void endHeaders();
    // The level of the boundary that line is, or -1; close tells whether it ends its multipart.
    int boundaryLevel(std::string_view line, bool& close) const;
    char* atBoundary(int level, bool close, char* out);
    char* body(const char* data, std::size_t n, char* out);
    char* endPart(char* out);

    std::vector<std::string> m_boundaries;
    bool m_inHeaders = true;
    bool m_lineStart = true;
    // The current part is scanned: text, and no NUL met yet.
    bool m_scan = false;
    bool m_scanned = false;
    Encoding m_encoding = Encoding::AsIs;
    QuotedPrintable m_quoted;
    Base64 m_base64;
    std::string m_line;
    std::string m_header;
    std::string m_type;
    std::string m_transfer;
    std::string m_probe;
};

} // namespace talvento
