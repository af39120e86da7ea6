#include "harvest/PairFinder.h"

#include "harvest/EntryReader.h"
#include "harvest/HarvestRun.h"
#include "harvest/ProxyEntry.h"
#include "harvest/SourceFiles.h"
#include "tests/common/EntriesUi.h"
#include "tests/core/TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

using namespace talvento;
using namespace std::string_literals;

namespace {

std::string textOf(std::uint64_t bits)
{
    char text[ProxyEntry::MaxLength];
    return {text, ProxyEntry::fromBits(bits).write(text)};
}

using test::EntriesUi;

// The pairs of a text fed in pieces of size bytes (0: whole), in order of their addresses.
std::vector<std::pair<std::uint64_t, std::string>> pairsOf(std::string_view text, std::size_t size)
{
    PairFinder finder;
    std::vector<FoundPair> found;
    for (std::size_t at = 0; at < text.size(); at += size == 0 ? text.size() : size) {
        finder.feed(text.substr(at, size == 0 ? text.size() : size), found);
        EXPECT_LE(finder.settled(), std::min<std::uint64_t>(at + (size == 0 ? text.size() : size), text.size()));
    }
    finder.finish(found);
    std::stable_sort(found.begin(), found.end(), [](const FoundPair& a, const FoundPair& b) { return a.at < b.at; });
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const FoundPair& pair : found) {
        out.emplace_back(pair.at, textOf(pair.entry));
    }
    return out;
}

struct Case
{
    const char* name;
    std::string text;
    // The run's new entries, in order: those written whole among the pairs.
    std::vector<std::string> entries;
};

const Case Cases[] = {
    // HTML tables.
    {"th header",
     "<table><tr><th>IP Address</th><th>Port</th><th>Code</th></tr>"
     "<tr><td>113.120.189.184</td><td>9999</td><td>US</td></tr></table>",
     {"113.120.189.184:9999"}},
    {"cells on lines of their own, attributes, tags across lines",
     "<table class=\"list\">\n<tr>\n  <td\n   class='ip' title=\"a>b\">1.2.3.4</td>\n  <td><span>80</span></td>\n"
     "</tr>\n<tr><td>5.6.7.8<td>3128</table>",
     {"1.2.3.4:80", "5.6.7.8:3128"}},
    {"tags in any case, a tag's name cut short or run on",
     "<TABLE><TR><TH>Ip</TH><Th>pORT</tH></TR><Tr><tD>1.2.3.4</Td><TD>80</TD></tR>"
     "<tr><td>5.6.7.8</td><tdx>9</tdx><td>8<b>1</b></td></tr><tr ><td\n>9.9.9.9</td ><td>82</td\n></tr></table>",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:82"}},
    {"a first row of words, port before address",
     "<table><tr><td>Port</td><td>Country</td><td> Proxy </td></tr>"
     "<tr><td>3128</td><td>US</td><td>5.6.7.8</td></tr></table>",
     {"5.6.7.8:3128"}},
    {"a caption row above the header",
     "<table><thead><tr><th colspan=\"3\">Free proxies</th></tr><tr><th>Country</th><th>IP</th><th>Port</th></tr>"
     "</thead><tbody><tr><td>DE</td><td>5.6.7.8</td><td>3128</td></tr></tbody></table>",
     {"5.6.7.8:3128"}},
    {"entities decoded, white space trimmed, comments dropped",
     "<table><tr><td>&nbsp;10&#46;0.0.1 <!-- <td>9.9.9.9</td> --></td><td>\n&#x38;080&#32;</td></tr></table>",
     {"10.0.0.1:8080"}},
    {"order of discovery among entries written whole",
     "9.9.9.9:1 <table><tr><th>ip</th><th>note</th><th>port</th></tr>"
     "<tr><td>4.4.4.4</td><td>see 7.7.7.7:7</td><td>44</td></tr></table> 3.3.3.3:3",
     {"9.9.9.9:1", "4.4.4.4:44", "7.7.7.7:7", "3.3.3.3:3"}},
    {"same range rules, leading zeros as found",
     "<table><tr><td>256.1.1.1</td><td>80</td></tr><tr><td>1.1.1.1</td><td>65537</td></tr>"
     "<tr><td>01.02.03.04</td><td>0080</td></tr><tr><td>1.1.1.1</td><td>65536</td></tr>"
     "<tr><td>1.2.3</td><td>80</td></tr><tr><td>1.2.3.4</td><td>123456</td></tr></table>",
     {"01.02.03.04:0080", "1.1.1.1:65536"}},
    {"unclosed table at the end", "<table><tr><td>1.2.3.4</td><td>80", {"1.2.3.4:80"}},
    // Delimited lines.
    {"copied table, tabs", "113.120.189.184\t9999\tUS\telite\n", {"113.120.189.184:9999"}},
    {"copied table, bars", "113.120.189.184 | 9999 | anonymous | HTTP\r\n", {"113.120.189.184:9999"}},
    {"semicolon, two spaces, a line of two",
     "1.1.1.1;8080\n2.2.2.2   3128   HTTP  elite\n3.3.3.3 80\n4.4.4.4 81 \n",
     {"1.1.1.1:8080", "2.2.2.2:3128", "3.3.3.3:80", "4.4.4.4:81"}},
    {"CSV header behind a BOM, quoted fields holding the separator",
     "\xEF\xBB\xBF\"country\",\"ip\",\"port\"\n\"Korea, Republic of\",\"1.2.3.4\",\"80\"\nDE,5.6.7.8,3128\n"
     "\"a \"\"b\"\"\",6.6.6.6,\"8\"\"0\"\n",
     {"1.2.3.4:80", "5.6.7.8:3128"}},
    {"a header governs up to a blank line", "IP | Hits\n10.0.0.1 | 25\n\n10.0.0.2 | 8080\n", {"10.0.0.2:8080"}},
    {"headerless quoted CSV", "\"1.2.3.4\",\"80\",\"HTTP\"\n", {"1.2.3.4:80"}},
    {"a repeat of an entry written whole", "1.2.3.4:80\n1.2.3.4,80\n1.2.3.4,080\n", {"1.2.3.4:80", "1.2.3.4:080"}},
    // JSON.
    {"JSON export, one line",
     "[{\"ip\": \"1.2.3.4\", \"port\": 4153}, {\"ip\":\"5.6.7.8\",\"port\":\"80\"}]",
     {"1.2.3.4:4153", "5.6.7.8:80"}},
    {"JSON pretty-printed, port first",
     "{\n  \"data\": [\n    {\n      \"port\": 3128,\n      \"anonymity\": \"elite\",\n      \"host\": \"9.8.7.6\"\n"
     "    }\n  ]\n}\n",
     {"9.8.7.6:3128"}},
    {"JSON nesting respected",
     "{\"ip\": \"1.1.1.1\", \"geo\": {\"port\": 80}}\n{\"geo\": {\"ip\": \"2.2.2.2\"}, \"port\": 81}\n"
     "{\"ip\": \"3.3.3.3\", \"list\": [{\"port\": 1}], \"port\": 82}",
     {"3.3.3.3:82"}},
    // Never a number that merely follows an address.
    {"a count", "seen 10.0.0.1 2 times\n", {}},
    {"an access log", "10.0.0.1 - - [17/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 200 512\n", {}},
    {"a status code", "10.0.0.1 200 GET /\n", {}},
    {"a version in a CSV without header", "Foo,1.0.0.0,3\n", {}},
    {"route print's metric", "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.5     25\n", {}},
    {"a lease table", "IP address | Lease time\n192.168.1.5 | 3600\n", {}},
    {"a lease table in HTML",
     "<table><tr><th>IP address</th><th>Lease time</th></tr><tr><td>192.168.1.5</td><td>3600</td></tr></table>",
     {}},
    {"a hit-count table", "<table><tr><td>IP</td><td>Hits</td></tr><tr><td>10.0.0.1</td><td>25</td></tr></table>", {}},
    {"a date", "10.0.0.1 2026-12-17\n", {}},
    {"a number two cells on", "<table><tr><td>10.0.0.1</td><td>seen</td><td>2</td></tr></table>", {}},
    {"an address not whole",
     "<table><tr><td>1.2.3.4 x</td><td>80</td></tr></table>\n1.2.3.4x,80\nx1.2.3.4,80\n1.2.3.4,80/tcp\n",
     {}},
    {"JSON of other names, or not JSON",
     "{\"addr\": \"1.2.3.4\", \"port\": 80}\n{ip: \"1.2.3.4\", port: 80}\n{\"ip\": \"1.2.3.4\", \"port\": 80.5}\n",
     {}},
    {"unclosed quote and tag", "\"1.2.3.4,80\n<table><tr><td title=\"1.2.3.4</td><td>80</td></tr></table>", {}},
};

class Pairs : public test::TempFolder
{
protected:
    std::vector<std::string> run(const std::vector<std::string>& paths, RunOptions options)
    {
        EntriesUi ui;
        HarvestRun harvest(ui, paths);
        harvest.setOptions(std::move(options));
        harvest.Execute();
        return ui.entries;
    }

    std::vector<std::string> runText(const std::string& text, bool pairs = true, std::size_t threads = 1)
    {
        write("list.txt", text);
        RunOptions options;
        options.pairs = pairs;
        options.threads = threads;
        return run({path("list.txt")}, options);
    }
};

TEST_F(Pairs, FormsFoundAndRefused)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runText(c.text), c.entries);
    }
}

TEST_F(Pairs, WithoutTheOptionNothingPairs)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> whole;
        ProxyScanner::scanAll(c.text, [&](const Candidate& found) {
            const std::string text = c.text.substr(found.begin, found.end - found.begin);
            if (found.valid && std::find(whole.begin(), whole.end(), text) == whole.end()) {
                whole.push_back(text);
            }
        });
        EXPECT_EQ(runText(c.text, false), whole);
    }
}

// What crosses a piece's edge, inside a tag, an entity, a quoted field or a JSON string, is found
// once and at the same place.
TEST_F(Pairs, PiecesOfAnySizeFindTheSame)
{
    std::string all;
    for (const Case& c : Cases) {
        all += c.text + "\n\n";
    }
    const auto whole = pairsOf(all, 0);
    EXPECT_FALSE(whole.empty());
    for (const std::size_t size : {1, 2, 3, 5, 7, 13, 64}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(pairsOf(all, size), whole);
    }
}

// The reader's pieces end anywhere in a table, a line or an object; each entry comes once, in order.
TEST_F(Pairs, AcrossTheReadersPieces)
{
    const std::string forms = "<table><tr><td>1.1.1.1</td><td>11</td></tr></table>2.2.2.2:22\n"
                              "\"3.3.3.3\",\"33\"\n{\"port\": 44,\n \"ip\": \"4.4.4.4\"}5.5.5.5:55\n";
    const std::vector<std::string> expected = {"1.1.1.1:11", "2.2.2.2:22", "3.3.3.3:33", "4.4.4.4:44", "5.5.5.5:55"};
    for (std::size_t before = SourceReader::PieceSize - forms.size(); before <= SourceReader::PieceSize; before += 7) {
        SCOPED_TRACE(before);
        EXPECT_EQ(runText(std::string(before - 1, ' ') + "\n" + forms), expected);
    }
}

// A big file read by helper threads, its pairs in chunks: the same entries in the same order as one
// thread reading it whole, for the file that has the pair helpers and for the one read meanwhile.
TEST_F(Pairs, BigFilesGiveWhatOneReadGives)
{
    std::string text;
    // Some megabytes: long enough for its pairs to be searched in chunks on helpers.
    for (unsigned i = 0; i < 30000; ++i) {
        const std::string a = std::to_string(i % 250) + "." + std::to_string(i / 250) + ".1.";
        text += "<tr><td>" + a + "1</td><td>" + std::to_string(1000 + i) + "</td></tr>\n" + a + "2:80 {\"ip\": \"" + a
            + "3\",\n\"port\": " + std::to_string(i) + "}\n\"" + a + "4\",\"8\"\n";
    }
    text = "<table>\n" + text + "</table>";
    const std::vector<std::string> one = runText(text, true, 1);
    EXPECT_EQ(one.size(), 4 * 30000u);
    write("list.txt", text);
    RunOptions options;
    options.pairs = true;
    options.threads = 4;
    options.splitMin = 1;
    options.chunkSize = 4096;
    EXPECT_EQ(run({path("list.txt"), path("list.txt")}, options), one);
}

// A text fed in pieces of piece bytes through a merge, each entry written whole told once its
// piece is fed: the entries in order of discovery.
std::vector<std::string> mergedOf(std::string_view text, std::size_t piece, std::shared_ptr<PairHelpers> helpers,
                                  const PairMerge::Aside& aside)
{
    std::vector<Candidate> whole;
    ProxyScanner::scanAll(text, [&](const Candidate& c) {
        if (c.valid) {
            whole.push_back(c);
        }
    });
    PairMerge merge(std::move(helpers), aside);
    std::vector<std::uint64_t> out;
    std::size_t next = 0;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::size_t end = std::min(text.size(), at + piece);
        merge.feed(text.substr(at, end - at));
        if (merge.scans()) {
            merge.release(UINT64_MAX, out);
            continue;
        }
        for (; next < whole.size() && whole[next].end <= end; ++next) {
            merge.plain(whole[next].begin, whole[next].entry);
        }
        merge.release(next < whole.size() ? std::min(whole[next].begin, end) : end, out);
    }
    merge.finish(out);
    std::vector<std::string> texts;
    for (const std::uint64_t entry : out) {
        texts.push_back(textOf(entry));
    }
    return texts;
}

// A text whose chunks begin inside a table whose header came before, a governed CSV, a JSON
// object, a quoted field, a tag, an entity or a chain of matches written whole that run into each
// other.
std::string chunkedText()
{
    std::string text = "<table class='t'><tr><th>Port</th><th>Country</th><th>IP</th></tr>\n";
    for (unsigned i = 0; i < 300; ++i) {
        text += "<tr><td>" + std::to_string(i) + "</td><td\n title=\"a>b\">DE</td><td>&#49;0.0."
            + std::to_string(i % 256) + "." + std::to_string(i / 256) + "</td></tr>\n";
    }
    text += "</table>\nCountry,IP,Port\n";
    for (unsigned i = 0; i < 300; ++i) {
        text += "\"Korea, Republic of\",\"20.0." + std::to_string(i % 256) + "." + std::to_string(i / 256) + "\","
            + std::to_string(i) + "\n";
    }
    text += "\n[\n";
    for (unsigned i = 0; i < 300; ++i) {
        text += " {\n  \"port\": " + std::to_string(i) + ",\n  \"geo\": {\"port\": 1},\n  \"ip\": \"30.0."
            + std::to_string(i % 256) + "." + std::to_string(i / 256) + "\"\n },\n 40.0.0." + std::to_string(i % 256)
            + ":80\n";
    }
    text += "]\n";
    for (unsigned i = 0; i < 40; ++i) {
        text += "5.6.7.8:90.1.2.3." + std::to_string(i) + ":55 1.1.1.1:1.1.1.1:1.1.1.1:1.1.1." + std::to_string(i)
            + ":1.1.1.1:80\n";
    }
    // Last, as some leave a tag or a quote open.
    for (const Case& c : Cases) {
        text += c.text + "\n\n";
    }
    return text;
}

// Searched in chunks on helpers, each from its start, a text gives what one reading in order gives:
// what crosses a chunk's edge is joined exactly once.
TEST_F(Pairs, ChunksOnHelpersFindWhatOneReadFinds)
{
    const std::string text = chunkedText();
    const std::vector<std::string> inOrder = mergedOf(text, 4096, nullptr, {});
    EXPECT_GE(inOrder.size(), 4 * 300u);
    const auto helpers = std::make_shared<PairHelpers>(3);
    struct Chunks
    {
        std::size_t chunkSize;
        std::size_t step;
        std::size_t piece;
    };
    for (const Chunks c : {Chunks {1, 1, 1}, Chunks {7, 3, 5}, Chunks {64, 1, 4096}, Chunks {300, 40, 77},
                           Chunks {4096, 512, 4096}, Chunks {65536, 16384, 1000}}) {
        SCOPED_TRACE(std::to_string(c.chunkSize) + " " + std::to_string(c.step) + " " + std::to_string(c.piece));
        PairMerge::Aside aside;
        aside.chunkSize = c.chunkSize;
        aside.step = c.step;
        EXPECT_EQ(mergedOf(text, c.piece, helpers, aside), inOrder);
        // Searched in order on this thread, as when another text has the helpers.
        EXPECT_EQ(mergedOf(text, c.piece, std::make_shared<PairHelpers>(0), aside), inOrder);
    }
}

// A file read by the helpers themselves, each chunk from the file: what one reading in order gives,
// also where the text ends at a NUL byte just before, at or after a chunk's edge.
TEST_F(Pairs, ChunksReadFromTheFileFindWhatOneReadFinds)
{
    const std::string text = chunkedText();
    const auto helpers = std::make_shared<PairHelpers>(3);
    const auto readOf = [&](const std::string& file, const PairMerge::Aside& aside) {
        write("chunks.txt", file);
        PairMerge merge(helpers, aside);
        std::vector<std::string> texts;
        const std::optional<std::error_code> error
            = merge.read(path("chunks.txt"), [&](std::vector<std::uint64_t>& entries) {
                  for (const std::uint64_t entry : entries) {
                      texts.push_back(textOf(entry));
                  }
              });
        EXPECT_TRUE(error.has_value());
        EXPECT_FALSE(error.value_or(std::error_code {}));
        return texts;
    };
    struct Chunks
    {
        std::size_t chunkSize;
        std::size_t step;
    };
    for (const Chunks c : {Chunks {1, 1}, Chunks {7, 3}, Chunks {300, 40}, Chunks {4096, 512}, Chunks {16384, 100}}) {
        SCOPED_TRACE(std::to_string(c.chunkSize) + " " + std::to_string(c.step));
        PairMerge::Aside aside;
        aside.chunkSize = c.chunkSize;
        aside.step = c.step;
        EXPECT_EQ(readOf(text, aside), mergedOf(text, 4096, nullptr, {}));
        for (const std::size_t nul : {std::size_t {1}, 3 * c.chunkSize - 1, 3 * c.chunkSize, 3 * c.chunkSize + 3}) {
            SCOPED_TRACE(nul);
            const std::string cut = text.substr(0, nul);
            EXPECT_EQ(readOf(cut + '\0' + text.substr(nul), aside), mergedOf(cut, 4096, nullptr, {}));
        }
    }
    // One table longer than a chunk looks back for its start: the later chunks take it from those
    // before.
    std::string table = "<table><tr><th>Port</th><th>IP</th></tr>\n";
    for (unsigned i = 0; i < 12000; ++i) {
        table += "<tr><td>" + std::to_string(i % 65536) + "</td><td>10.1." + std::to_string(i % 256) + "."
            + std::to_string(i / 256) + "</td><td>a row long enough to fill a few megabytes</td></tr>\n";
    }
    table += "</table>\n";
    PairMerge::Aside aside;
    aside.chunkSize = 65536;
    aside.step = 4096;
    const std::vector<std::string> inOrder = mergedOf(table, 4096, nullptr, {});
    EXPECT_EQ(inOrder.size(), 12000u);
    EXPECT_EQ(readOf(table, aside), inOrder);
    // Too short for chunks: read through feed() instead.
    PairMerge merge(helpers);
    write("short.txt", text.substr(0, 1000));
    EXPECT_FALSE(merge.read(path("short.txt"), [](std::vector<std::uint64_t>&) {}));
}

TEST_F(Pairs, FolderYieldsJsonAndTsvFiles)
{
    write("lists/a.json", "[{\"ip\": \"1.1.1.1\", \"port\": 80}]");
    write("lists/b.TSV", "2.2.2.2\t8080\n");
    write("lists/c.csv", "ip,port\n3.3.3.3,3128\n");
    RunOptions options;
    EXPECT_EQ(run({path("lists")}, options), std::vector<std::string> {});
    options.pairs = true;
    EXPECT_EQ(run({path("lists")}, options), (std::vector<std::string> {"1.1.1.1:80", "2.2.2.2:8080", "3.3.3.3:3128"}));
}

// Hostile texts are just text: what they hold is found, and what waits on a pair stays bounded.
TEST_F(Pairs, HostileTextsStayBounded)
{
    std::string cells;
    for (int i = 0; i < 1000000; ++i) {
        cells += "1.2.3.4,";
    }
    // Arrays outside any object are passed over; objects are followed so deep only.
    const std::string arrays
        = std::string(200000, '[') + "{\"ip\": \"1.2.3.4\", \"port\": 80}" + std::string(200000, ']');
    std::string objects;
    for (int i = 0; i < 200000; ++i) {
        objects += "{\"a\":";
    }
    objects += "{\"ip\": \"1.2.3.4\", \"port\": 80}" + std::string(200000, '}');
    const std::string unclosed = "<table><tr><td title=\"" + std::string(3000000, 'x');
    const std::pair<const std::string*, std::size_t> texts[]
        = {{&cells, 0}, {&arrays, 1}, {&objects, 0}, {&unclosed, 0}};
    for (const auto& [text, pairs] : texts) {
        PairFinder finder;
        std::vector<FoundPair> found;
        for (std::size_t at = 0; at < text->size(); at += 65536) {
            finder.feed(std::string_view(*text).substr(at, 65536), found);
            EXPECT_GE(finder.settled() + PairFinder::Window, std::min(at + 65536, text->size()));
        }
        finder.finish(found);
        EXPECT_EQ(found.size(), pairs);
    }
    // A header a whole line long: the line read is cut, and governs no line after it.
    EXPECT_EQ(runText("ip," + std::string(PairFinder::LineKeep, 'x') + ",port\n1.2.3.4,y,80\n"),
              std::vector<std::string> {});
}

} // namespace
