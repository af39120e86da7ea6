// decode-corpus FORM IN_FILE OUT_FILE: writes IN_FILE in a form that --decode reads, for timing
// the decoding read beside the plain read of IN_FILE itself.
//   mht    a web archive as a browser saves a page: IN_FILE as its quoted-printable HTML part (lines
//          of at most 76 characters, soft breaks, "=" as =3D), then a base64 image part
//   utf16  UTF-16 LE with its byte-order mark

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view Boundary = "----MultipartBoundary--bench0123456789abcdef----";

struct Writer
{
    std::FILE* out;
    std::string buffer;
    bool ok = true;
    void flush()
    {
        ok = ok && std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
        buffer.clear();
    }
    void put(std::string_view text)
    {
        buffer.append(text);
        if (buffer.size() >= (1U << 20)) {
            flush();
        }
    }
};

// Quoted-printable as browsers write it: line breaks of the text stay hard breaks (CR LF).
class QuotedPrintableWriter
{
public:
    explicit QuotedPrintableWriter(Writer& writer)
        : m_writer(writer)
    {
    }
    void feed(std::string_view text)
    {
        constexpr char Hex[] = "0123456789ABCDEF";
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\n') {
                m_writer.put("\r\n");
                m_column = 0;
                continue;
            }
            char escaped[3] = {c, 0, 0};
            std::size_t length = 1;
            if (byte == '=' || byte < 32 || byte > 126) {
                escaped[0] = '=';
                escaped[1] = Hex[byte >> 4];
                escaped[2] = Hex[byte & 15];
                length = 3;
            }
            if (m_column + length > 75) {
                m_writer.put("=\r\n");
                m_column = 0;
            }
            m_writer.put(std::string_view(escaped, length));
            m_column += length;
        }
    }

private:
    Writer& m_writer;
    std::size_t m_column = 0;
};

int usage()
{
    std::fputs("usage: decode-corpus mht|utf16 IN_FILE OUT_FILE\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return usage();
    }
    const std::string_view form = argv[1];
    if (form != "mht" && form != "utf16") {
        return usage();
    }
    std::FILE* in = std::fopen(argv[2], "rb");
    if (in == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    Writer writer {out, {}};
    QuotedPrintableWriter quoted(writer);
    if (form == "mht") {
        writer.put("From: <Saved by Blink>\r\nSnapshot-Content-Location: https://example.org/proxies\r\n"
                   "Subject: Proxy list\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n"
                   "\ttype=\"text/html\";\r\n\tboundary=\"");
        writer.put(Boundary);
        writer.put("\"\r\n\r\n\r\n--");
        writer.put(Boundary);
        writer.put(
            "\r\nContent-Type: text/html\r\nContent-ID: <frame-0@mhtml.blink>\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\nContent-Location: https://example.org/proxies\r\n\r\n");
    } else {
        writer.put("\xFF\xFE");
    }
    std::vector<char> buffer(1U << 20);
    std::string units;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
        const std::string_view piece(buffer.data(), got);
        if (form == "mht") {
            quoted.feed(piece);
        } else {
            units.clear();
            for (const char c : piece) {
                units += c;
                units += '\0';
            }
            writer.put(units);
        }
    }
    if (form == "mht") {
        writer.put("\r\n--");
        writer.put(Boundary);
        writer.put("\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                   "Content-Location: https://example.org/logo.png\r\n\r\n");
        // An image part of a megabyte, never read as text.
        for (unsigned line = 0; line < 14000; ++line) {
            writer.put("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAA\r\n");
        }
        writer.put("--");
        writer.put(Boundary);
        writer.put("--\r\n");
    }
    writer.flush();
    const bool ok = writer.ok && std::fclose(out) == 0;
    std::fclose(in);
    return ok ? 0 : 1;
}
