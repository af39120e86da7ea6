/*
 * Checks that harvesting with decoding on finds the same proxy entries in UTF-16,
 * quoted-printable, base64 and MIME text as in the plain text they were made from. Most tests
 * write bytes to a temporary folder and read them back, either through an EntryReader alone or
 * through a whole HarvestRun, and compare entries in order. Two go lower: one feeds a MimeDecoder
 * in pieces, the other asks detectTextForm about the first bytes. Plain reading, or a run with one
 * thread, serves as the reference.
 */
#include "harvest/DecodedReader.h"
#include "harvest/EntryReader.h"
#include "harvest/HarvestRun.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ReadAhead.h"
#include "harvest/TextDecode.h"
#include "tests/common/ChainText.h"
#include "tests/common/EncodedForms.h"
#include "tests/common/EntriesUi.h"
#include "tests/core/TempFolder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace talvento;
using talvento::test::base64;
using talvento::test::quotedPrintable;
using talvento::test::utf16;
using namespace std::string_literals;

namespace {

// A message as browsers save a page: the boundary on a continuation line, parts in order.
std::string mime(const std::vector<std::pair<std::string, std::string>>& parts)
{
    // The boundary parameter is quoted here without the two dashes that start a delimiter line, so
    // the lines between parts show six leading dashes where the parameter has four. The last
    // delimiter has two more dashes at its end, which closes the message. The parameter must stay
    // in step with the lines written below.
    std::string out = "From: <Saved by Blink>\r\nSubject: proxies\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n"
                      "\tboundary=\"----MultipartBoundary--Q1w2E3----\"\r\n\r\n\r\n";
    for (const auto& [headers, body] : parts) {
        out += "------MultipartBoundary--Q1w2E3----\r\n" + headers + "\r\n\r\n" + body + "\r\n";
    }
    return out + "------MultipartBoundary--Q1w2E3------\r\n";
}

std::vector<std::string> texts(const std::vector<std::uint64_t>& entries)
{
    std::vector<std::string> out;
    for (const std::uint64_t bits : entries) {
        char text[ProxyEntry::MaxLength];
        // The length that write returns bounds the string; the buffer itself is not taken to end
        // in a NUL.
        out.emplace_back(text, ProxyEntry::fromBits(bits).write(text));
    }
    return out;
}

using test::EntriesUi;

// Offers two ways in: entriesOf reads one file with decoding as asked, while run harvests paths
// with decoding forced on, whatever the caller's options say. Files go to the temporary folder
// first, and entriesOf overwrites the same file at each call.
class Decode : public test::TempFolder
{
protected:
    // Every valid entry of a file in text order, repeats kept.
    std::vector<std::string> entriesOf(const std::string& bytes, bool decode)
    {
        write("file.txt", bytes);
        EntryReader reader(decode);
        std::vector<std::uint64_t> all;
        // The reader may hand over entries in several portions; appending them keeps the order of
        // the text.
        const std::error_code error = reader.read(path("file.txt"), [&](std::vector<std::uint64_t>& entries) {
            all.insert(all.end(), entries.begin(), entries.end());
        });
        EXPECT_FALSE(error) << error.message();
        return texts(all);
    }

    std::vector<std::string> run(const std::vector<std::string>& paths, RunOptions options)
    {
        EntriesUi ui;
        HarvestRun harvest(ui, paths);
        options.decode = true;
        harvest.setOptions(std::move(options));
        harvest.Execute();
        return ui.entries;
    }
};

// Texts whose entries a decoding may lose or make up: addresses at either end, an "=" inside,
// characters outside ASCII, digits that run on, a NUL that ends the text.
const std::pair<const char*, std::string> Texts[] = {
    {"empty", ""},
    {"one address", "10.0.0.1:8080"},
    {"in a table", "<td>1.2.3.4</td><td>80</td><tr><td>5.6.7.8:3128</td></tr>\r\n9.9.9.9:99"},
    {"equals signs", "a=1.2.3.4:80=b==3D 5.6.7.8:9=41"},
    {"outside ASCII",
     "caf\xE9 1.2.3.4:80\xA0"
     "5.6.7.8:81 \xFF\xFE 7.7.7.7:7"},
    {"digits run on", "1234.5.6.7:80 1.2.3.4:123456 1.2.3.4:5.6.7.8:90 1999.1.2.3:80"},
    {"line breaks", "1.1.1.1:1\r\n2.2.2.2:2\n\r3.3.3.3:3\r4.4.4.4:4\n"},
    {"a NUL ends it", std::string("1.2.3.4:80 \0 5.6.7.8:81", 22)},
    {"NUL first", std::string("\0 1.2.3.4:80", 12)},
    {"boundary-like lines", "--\r\n--x 1.2.3.4:80\r\n-\r\n------MultipartBoundary 5.6.7.8:1\r\n"},
};

// The plain text read without decoding sets the expected list, and all forms must give exactly
// that list with decoding on. So a form may neither lose an entry at an end of the text nor gain
// one from the headers, nor read on past a NUL that ends the plain text.
TEST_F(Decode, EveryFormOfATextGivesItsPlainEntries)
{
    std::vector<std::pair<std::string, std::string>> cases(std::begin(Texts), std::end(Texts));
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        cases.emplace_back("random " + std::to_string(seed), chainText(random, 200 + random() % 3000, seed % 3 == 0));
    }
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const std::vector<std::string> expected = entriesOf(text, false);
        const std::pair<const char*, std::string> forms[] = {
            {"as it is", text},
            {"UTF-8 mark", "\xEF\xBB\xBF" + text},
            {"UTF-16 LE", utf16(text, false, false)},
            {"UTF-16 BE", utf16(text, true, false)},
            {"UTF-16 LE marked", utf16(text, false, true)},
            {"UTF-16 BE marked", utf16(text, true, true)},
            {"quoted-printable, CR LF soft breaks",
             mime({{"Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable",
                    quotedPrintable(text, "\r\n")}})},
            {"quoted-printable, LF soft breaks",
             mime({{"Content-Type: text/plain\r\nContent-Transfer-Encoding: Quoted-Printable",
                    quotedPrintable(text, "\n")}})},
            {"base64", mime({{"Content-Type: text/html\r\nContent-Transfer-Encoding: base64", base64(text)}})},
            {"base64 on one line",
             mime({{"Content-Type: text/html\r\nContent-Transfer-Encoding: base64", base64(text, SIZE_MAX)}})},
        };
        for (const auto& [form, bytes] : forms) {
            EXPECT_EQ(entriesOf(bytes, true), expected) << form;
        }
    }
}

TEST_F(Decode, WithoutTheOptionEveryFileReadsAsItStands)
{
    // In the marked little-endian form a NUL follows the first "1". Read as plain bytes, the text
    // ends there, before any address is complete.
    const std::string text = "1.2.3.4:80 10.0.0.1:8080";
    EXPECT_TRUE(entriesOf(utf16(text, false, true), false).empty());
    const std::string qp = mime(
        {{"Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable", "<td>10.0.0.=\r\n1:8080</td>"}});
    EXPECT_EQ(entriesOf(qp, false), (std::vector<std::string> {}));
    EXPECT_EQ(entriesOf(qp, true), (std::vector<std::string> {"10.0.0.1:8080"}));
}

// Archives in the layouts that browsers write, each with what only a decoding finds right.
TEST_F(Decode, WebArchivesAsBrowsersSaveThem)
{
    const std::string b64 = "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64";
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"Chrome: boundary folded, HTML quoted-printable, image and style parts",
         "From: <Saved by Blink>\r\n"
         "Snapshot-Content-Location: http://203.0.113.9:8080/list\r\n"
         "Subject: Free proxy list\r\n"
         "Date: Thu, 17 Dec 2026 12:00:00 -0000\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/related;\r\n"
         "\ttype=\"text/html\";\r\n"
         "\tboundary=\"----MultipartBoundary--x5cWrd3EyJh4uQkNT9LGZmSPfO6AvVe2----\"\r\n"
         "\r\n"
         "\r\n"
         "------MultipartBoundary--x5cWrd3EyJh4uQkNT9LGZmSPfO6AvVe2----\r\n"
         "Content-Type: text/html\r\n"
         "Content-ID: <frame-1@mhtml.blink>\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n"
         "Content-Location: http://203.0.113.9:8080/list\r\n"
         "\r\n"
         "<html><head><meta http-equiv=3D\"Content-Type\" content=3D\"text/html\"></he=\r\n"
         "ad><body><table><tr><td>1=\r\n"
         "92.168.1.1:80</td></tr><tr><td>10.0.0.2:80=\r\n"
         "80</td></tr><tr><td>port=3D10.1.1.1:3128</td></tr></table></body></html>\r\n"
         "------MultipartBoundary--x5cWrd3EyJh4uQkNT9LGZmSPfO6AvVe2----\r\n"
         "Content-Type: image/png\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Location: http://203.0.113.9:8080/logo.png\r\n"
         "\r\n"
             + base64("9.9.9.9:99 in an image")
             + "\r\n"
               "------MultipartBoundary--x5cWrd3EyJh4uQkNT9LGZmSPfO6AvVe2----\r\n"
               "Content-Type: text/css\r\n"
               "Content-Transfer-Encoding: base64\r\n"
               "\r\n"
             + base64("/* 4.4.4.4:44 */")
             + "\r\n"
               "------MultipartBoundary--x5cWrd3EyJh4uQkNT9LGZmSPfO6AvVe2------\r\n",
         {"192.168.1.1:80", "10.0.0.2:8080", "10.1.1.1:3128", "4.4.4.4:44"}},
        {"Internet Explorer: preamble, NextPart boundary, charset",
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/related; boundary=\"----=_NextPart_01DA3F2B.5C8E3A10\"\r\n"
         "\r\n"
         "This document is a Single File Web Page, also known as a Web Archive file. 8.8.8.8:88\r\n"
         "\r\n"
         "------=_NextPart_01DA3F2B.5C8E3A10\r\n"
         "Content-Location: file:///C:/proxies.htm\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n"
         "Content-Type: text/html; charset=\"windows-1252\"\r\n"
         "\r\n"
         "<p class=3DMsoNormal>5.6.7.8:3=\r\n"
         "128&nbsp;=E9lite 1.2.3.4:=\r\n"
         "80</p>\r\n"
         "\r\n"
         "------=_NextPart_01DA3F2B.5C8E3A10\r\n"
         "Content-Location: file:///C:/proxies_files/filelist.xml\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"
         "Content-Type: text/xml; charset=\"utf-8\"\r\n"
         "\r\n"
         "<xml><o:File HRef=3D\"x\"/> 7.7.7.7:77</xml>\r\n"
         "------=_NextPart_01DA3F2B.5C8E3A10--\r\n",
         {"5.6.7.8:3128", "1.2.3.4:80", "7.7.7.7:77"}},
        {"LF line ends, unquoted boundary, a nested multipart",
         "Mime-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=outer\n"
         "\n"
         "--outer\n"
         "Content-Type: multipart/alternative; boundary=inner\n"
         "\n"
         "--inner\n"
         "Content-Type: text/plain\n"
         "Content-Transfer-Encoding: quoted-printable\n"
         "\n"
         "1.1.1.1:1=\n"
         "1\n"
         "--inner--\n"
         "2.2.2.2:2 in the epilogue of inner\n"
         "--outer\n"
         "\n"
         "3.3.3.3:3 with no headers: plain text\n"
         "--outer--\n",
         {"1.1.1.1:11", "3.3.3.3:3"}},
        {"a NUL ends only its part",
         mime({{"Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable", "1.1.1.1:1 =00 2.2.2.2:2"},
               {"Content-Type: text/plain\r\nContent-Transfer-Encoding: base64",
                base64(std::string("3.3.3.3:3\0 4.4.4.4:4", 20))},
               {"Content-Type: text/plain", "5.5.5.5:5"}}),
         {"1.1.1.1:1", "3.3.3.3:3", "5.5.5.5:5"}},
        {"a part's address ends at the part",
         mime({{b64, base64("1.2.3.4:8")}, {b64, base64("0 5.6.7.8:9")}}),
         {"1.2.3.4:8", "5.6.7.8:9"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entriesOf(c.bytes, true), c.entries) << c.name;
    }
}

// Bad input decodes what it can, and the files after it are read as ever.
TEST_F(Decode, MalformedInputDecodesWhatItCan)
{
    const std::string qp = "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable";
    const std::string b64 = "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64";
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"bad escapes stand as they are",
         mime({{qp, "=4.1.2.3:80 =G1.1.1.1:1 =\t 2.2.2.2:2=3"}}),
         {"4.1.2.3:80", "1.1.1.1:1", "2.2.2.2:2"}},
        {"broken base64", mime({{b64, base64("1.2.3.4:80") + "*!\r\n" + "QQ"}}), {"1.2.3.4:80"}},
        {"base64 cut in a group", mime({{b64, base64("1.2.3.4:80 5.6.7.8:9").substr(0, 26)}}), {"1.2.3.4:80"}},
        {"boundary never closes",
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b\r\n\r\n--b\r\n" + qp
             + "\r\n\r\n1.2.3.4:8=\r\n0",
         {"1.2.3.4:80"}},
        {"headers never end", "MIME-Version: 1.0\r\nContent-Type: text/plain\r\nX: 1.2.3.4:80", {}},
        {"odd-length UTF-16", utf16("1.2.3.4:80", false, true) + "5", {"1.2.3.4:80"}},
        {"a header longer than kept",
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b\r\nX-Long: " + std::string(100000, 'x')
             + "\r\n\r\n--b\r\n\r\n1.2.3.4:80\r\n--b--\r\n",
         {"1.2.3.4:80"}},
        {"a line of dashes longer than a boundary",
         mime({{"Content-Type: text/plain", std::string(5000, '-') + "1.2.3.4:80"}}),
         {"1.2.3.4:80"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entriesOf(c.bytes, true), c.entries) << c.name;
    }
}

TEST_F(Decode, AMessageCutAnywhereDecodesAsWhole)
{
    const std::string message
        = mime({{"Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable",
                 quotedPrintable("1.2.3.4:80", "\r\n")},
                {"Content-Type: text/plain\r\nContent-Transfer-Encoding: base64", base64("5.6.7.8:3128 a=b", 8)},
                {"Content-Type: text/plain", "--not a boundary 9.9.9.9:9"}});
    const auto decoded = [](const std::vector<std::string_view>& pieces) {
        MimeDecoder decoder;
        std::string out;
        for (const std::string_view piece : pieces) {
            // The output can be longer than the piece, because bytes held back from earlier pieces
            // may come out with it. Slack is the room needed beyond the piece's size, and finish
            // needs that much with no input at all.
            std::string room(piece.size() + MimeDecoder::Slack, '\0');
            out.append(room.data(), decoder.decode(piece.data(), piece.size(), room.data()));
        }
        std::string room(MimeDecoder::Slack, '\0');
        out.append(room.data(), decoder.finish(room.data()));
        return out;
    };
    const std::string whole = decoded({message});
    // A line feed is added after each part, which keeps addresses of neighbouring parts apart. The
    // CR LF before a delimiter stays in the quoted-printable and plain parts; in the base64 part
    // line breaks are not data, so just the added line feed follows.
    EXPECT_EQ(whole, "1.2.3.4:80\r\n\n5.6.7.8:3128 a=b\n--not a boundary 9.9.9.9:9\r\n\n");
    const std::string_view view(message);
    // The cuts fall inside delimiters, headers, soft breaks and base64 groups alike. At 0 and at
    // the full size one of the two pieces is empty.
    for (std::size_t cut = 0; cut <= message.size(); ++cut) {
        EXPECT_EQ(decoded({view.substr(0, cut), view.substr(cut)}), whole) << "cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < message.size(); ++i) {
        bytes.push_back(view.substr(i, 1));
    }
    EXPECT_EQ(decoded(bytes), whole);
}

// A big file is read in chunks on several threads: a code unit at a chunk's edge counts once,
// and a message is read in order.
TEST_F(Decode, BigFilesInChunksGiveWhatOneReadGives)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        // Larger than the worker reads whole itself, so that the helpers split it; a NUL late.
        std::string big = chainText(random, ReadAhead::WorkerFileMax / 2 + 1000, false);
        if (seed % 2 == 0) {
            // For seeds 2 and 4 the text ends 3000 characters, or 6000 bytes of UTF-16, before the
            // end of the file. Entries that helpers find in chunks behind it must be dropped.
            big[big.size() - 3000] = '\0';
        }
        const std::string text = chainText(random, 20000 + random() % 20000, seed % 2 == 0);
        // Odd seeds write a byte order mark and seed 3 writes big-endian, so unmarked files have
        // to be recognized by their NUL bytes.
        write("a.txt", utf16(big, seed % 3 == 0, seed % 2 == 1));
        write("b.txt", text);
        write("c.mht",
              mime({{"Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable",
                     quotedPrintable(text.substr(0, text.size() / 2), "\r\n")}}));
        const std::vector<std::string> paths = {path("a.txt"), path("b.txt"), path("c.mht")};
        RunOptions options;
        options.threads = 1;
        const std::vector<std::string> sequential = run(paths, options);
        // Two of the sizes are odd, so chunk edges fall between the two bytes of a UTF-16 code
        // unit. The low splitMin lets the smaller files be split too, which puts the message that
        // must be read in order to the test.
        for (const std::size_t chunk : {4999U, 100000U, 1000003U}) {
            options.splitMin = 11;
            options.chunkSize = chunk;
            for (const std::size_t threads : {2U, 3U}) {
                options.threads = threads;
                EXPECT_EQ(run(paths, options), sequential) << "seed " << seed << ", chunk " << chunk;
            }
        }
    }
}

TEST_F(Decode, ANamedFolderYieldsMhtmlFilesToo)
{
    write("page.mhtml", mime({{"Content-Type: text/html", "1.2.3.4:80"}}));
    write("page.MHT", mime({{"Content-Type: text/html", "5.6.7.8:81"}}));
    // The text holds a valid entry, so the name alone keeps this file out.
    write("page.mhtm", "9.9.9.9:99 is not taken");
    RunOptions options;
    EXPECT_EQ(run({m_root.string()}, options), (std::vector<std::string> {"5.6.7.8:81", "1.2.3.4:80"}));
}

TEST(TextForm, DetectedByTheFirstBytes)
{
    struct Case
    {
        const char* name;
        // Heads with NUL bytes carry an explicit length or the s suffix, or they would end early.
        // The literals are split after an escape because a following digit would join it: "\xFE1"
        // is one hex escape and "\02" one octal escape.
        std::string head;
        TextForm form;
        // How many leading bytes are not text. A UTF-8 mark counts 3 before a MIME message but 0
        // before plain text, where it is left in place.
        std::size_t skip;
    };
    // Little-endian text without a mark needs a NUL in every second byte, and one other byte there
    // makes it plain. The check stops at a NUL character, two zero bytes in a row, so the "xyz"
    // behind it does not count. A message must start with header lines and have a MIME-Version or
    // Content-Type among them: From and Subject alone are plain text, and so is a MIME header
    // after a line that is no header.
    const Case cases[] = {
        {"UTF-16 LE mark",
         "\xFF\xFE"
         "1\0"s,
         TextForm::Utf16Le, 2},
        {"UTF-16 BE mark",
         "\xFE\xFF\0"
         "1"s,
         TextForm::Utf16Be, 2},
        {"every other byte NUL",
         std::string("1\0.\0"
                     "2\0",
                     6),
         TextForm::Utf16Le, 0},
        {"up to a NUL character", std::string("1\0\0\0xyz", 7), TextForm::Utf16Le, 0},
        {"one byte not NUL",
         std::string("1\0.\0"
                     "22",
                     6),
         TextForm::Plain, 0},
        {"plain", "1.2.3.4:80", TextForm::Plain, 0},
        {"UTF-8 mark",
         "\xEF\xBB\xBF"
         "1.2.3.4:80",
         TextForm::Plain, 0},
        {"MIME", "MIME-Version: 1.0\r\n\r\n", TextForm::Mime, 0},
        {"MIME after a UTF-8 mark",
         "\xEF\xBB\xBF"
         "Content-Type: multipart/related;\r\n boundary=b\r\n",
         TextForm::Mime, 3},
        {"headers but no MIME", "From: me\r\nSubject: 1.2.3.4:80\r\n\r\n", TextForm::Plain, 0},
        {"not headers", "1.2.3.4:80\r\nMIME-Version: 1.0\r\n", TextForm::Plain, 0},
        {"text first", "Hello\r\nMIME-Version: 1.0\r\n", TextForm::Plain, 0},
    };
    for (const Case& c : cases) {
        const TextStart start = detectTextForm(c.head);
        EXPECT_EQ(start.form, c.form) << c.name;
        EXPECT_EQ(start.skip, c.skip) << c.name;
    }
}

} // namespace
