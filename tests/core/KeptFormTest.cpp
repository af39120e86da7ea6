// The scheme and login that --keep reads around an entry: every form, taken and refused, where it
// stands in a line, and a text fed in pieces cut anywhere.
#include "harvest/KeptForm.h"

#include "cli/KeptList.h"
#include "harvest/HarvestRun.h"
#include "harvest/PairFinder.h"
#include "tests/common/EntriesUi.h"
#include "tests/common/KeptReference.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvento {
namespace {

using Entries = std::vector<std::string>;

Entries keptOf(std::string_view text, std::size_t piece = 0, bool pairs = false)
{
    Entries out;
    KeepScanner scanner(
        [&](ProxyEntry entry, const KeptForm& form) {
            out.push_back(reference::keptLine(entry.text(), schemeName(form.scheme), form.user, form.pass));
        },
        pairs);
    if (piece == 0) {
        scanner.feed(text);
    } else {
        for (std::size_t at = 0; at < text.size(); at += piece) {
            scanner.feed(text.substr(at, piece));
        }
    }
    scanner.finish();
    return out;
}

struct Case
{
    const char* name;
    std::string text;
    Entries expected;
};

std::string plain(std::string_view entry)
{
    return reference::keptLine(entry, "", "", "");
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        // Schemes: the listed ones in any case, written in lower case.
        {"http", "http://1.2.3.4:80", {"1.2.3.4:80 http  "}},
        {"https mixed case", "x HtTpS://1.2.3.4:443 y", {"1.2.3.4:443 https  "}},
        {"socks4 after a tag", "<td>socks4://1.2.3.4:1080</td>", {"1.2.3.4:1080 socks4  "}},
        {"socks4a after a quote", "\"socks4a://1.2.3.4:1080\"", {"1.2.3.4:1080 socks4a  "}},
        {"socks5 at the end", "list: SOCKS5://1.2.3.4:1080", {"1.2.3.4:1080 socks5  "}},
        {"socks5h", "socks5h://1.2.3.4:1080", {"1.2.3.4:1080 socks5h  "}},
        {"unknown scheme", "ftp://1.2.3.4:21", {plain("1.2.3.4:21")}},
        {"a longer scheme name",
         "xhttp://1.2.3.4:80 my+socks5://1.2.3.5:80",
         {plain("1.2.3.4:80"), plain("1.2.3.5:80")}},
        {"a slash alone", "path/1.2.3.4:80 http:/1.2.3.5:80", {plain("1.2.3.4:80"), plain("1.2.3.5:80")}},
        // A login before the address, after a scheme or not.
        {"login before", "user:pass@1.2.3.4:80", {"1.2.3.4:80  user pass"}},
        {"scheme and login", "'socks5://u-1:p.w~d@1.2.3.4:1080'", {"1.2.3.4:1080 socks5 u-1 p.w~d"}},
        {"login after a tag", "<b>u:p@1.2.3.4:80</b>", {"1.2.3.4:80  u p"}},
        {"login of another URL", "ftp://u:p@1.2.3.4:21", {plain("1.2.3.4:21")}},
        {"no password", "user@1.2.3.4:80 :p@1.2.3.5:80", {plain("1.2.3.4:80"), plain("1.2.3.5:80")}},
        {"three parts before", "a:b:c@1.2.3.4:80", {plain("1.2.3.4:80")}},
        {"many at signs", "u:p@@1.2.3.4:80", {plain("1.2.3.4:80")}},
        {"an address as the user", "1.1.1.1:x@2.2.2.2:90", {"2.2.2.2:90   "}},
        {"a login out of the last match", "1.1.1.1:80:p@2.2.2.2:90", {plain("1.1.1.1:80"), plain("2.2.2.2:90")}},
        // A login after the port, the providers' form.
        {"login after", "1.2.3.4:8080:user:pass", {"1.2.3.4:8080  user pass"}},
        {"login after, then text", "1.2.3.4:8080:user:pass, next", {"1.2.3.4:8080  user pass"}},
        {"login after, in a cell", "<td>1.2.3.4:8080:u:p</td>", {"1.2.3.4:8080  u p"}},
        {"login after, quoted", "\"1.2.3.4:8080:u:p\";", {"1.2.3.4:8080  u p"}},
        {"scheme and login after", "http://1.2.3.4:8080:u:p|", {"1.2.3.4:8080 http u p"}},
        {"a third part alone", "host 1.2.3.4:8080:user", {plain("1.2.3.4:8080")}},
        {"a fourth part", "1.2.3.4:8080:u:p:q", {plain("1.2.3.4:8080")}},
        {"a trailing entry", "1.1.1.1:80:2.2.2.2:90", {plain("1.1.1.1:80"), plain("2.2.2.2:90")}},
        {"a trailing address", "1.1.1.1:80:2.2.2.2:secret", {plain("1.1.1.1:80")}},
        {"an entry inside the trailing part", "1.1.1.1:80:x2.2.2.2:90", {plain("1.1.1.1:80"), plain("2.2.2.2:90")}},
        {"country and type",
         "1.2.3.4:8080:US:HTTP 1.2.3.5:3128:de:elite 1.2.3.6:1080:BR:socks5",
         {plain("1.2.3.4:8080"), plain("1.2.3.5:3128"), plain("1.2.3.6:1080")}},
        {"two letters and a password", "1.2.3.4:8080:us:hunter2", {"1.2.3.4:8080  us hunter2"}},
        {"a port cut at five digits", "1.2.3.4:123456:u:p", {plain("1.2.3.4:12345")}},
        {"ended by a slash", "1.2.3.4:80:u:p/x", {plain("1.2.3.4:80")}},
        {"a login before wins", "a:b@1.2.3.4:80:c:d", {"1.2.3.4:80  a b"}},
        // Part lengths: 256 bytes at most.
        {"parts of 256",
         std::string(256, 'u') + ":" + std::string(256, 'p') + "@1.2.3.4:80",
         {"1.2.3.4:80  " + std::string(256, 'u') + " " + std::string(256, 'p')}},
        {"a user of 257", std::string(257, 'u') + ":p@1.2.3.4:80", {plain("1.2.3.4:80")}},
        {"a password of 257 after", "1.2.3.4:80:u:" + std::string(257, 'p'), {plain("1.2.3.4:80")}},
        // The plain rules decide the entries.
        {"an invalid entry", "u:p@256.1.1.1:80 1.2.3.4:65536:u:p", {}},
        {"digits before the address", "u:p@1234.5.6.7:80", {plain("234.5.6.7:80")}},
        {"lines apart", "u:p@\n1.2.3.4:80\n:u:p", {plain("1.2.3.4:80")}},
        {"repeats are told every time",
         "1.2.3.4:80 http://1.2.3.4:80 1.2.3.4:80",
         {plain("1.2.3.4:80"), "1.2.3.4:80 http  ", plain("1.2.3.4:80")}},
    };
    return all;
}

TEST(KeptForm, EveryFormTakenOrRefused)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keptOf(c.text), c.expected);
        // The plain reference agrees, so that the fuzzer's comparison stands on these cases too.
        EXPECT_EQ(reference::keptInText(c.text), c.expected);
    }
}

// All the cases in one text, so that each form stands on each side of a piece's edge somewhere.
std::string allCases()
{
    std::string text;
    for (const Case& c : cases()) {
        text += c.text;
        text += '\n';
    }
    return text;
}

TEST(KeptForm, PiecesCutAnywhereFindEachFormOnce)
{
    const std::string text = allCases();
    const Entries whole = keptOf(text);
    for (std::size_t cut = 0; cut <= text.size(); cut += 1) {
        Entries out;
        KeepScanner scanner([&](ProxyEntry entry, const KeptForm& form) {
            out.push_back(reference::keptLine(entry.text(), schemeName(form.scheme), form.user, form.pass));
        });
        scanner.feed(std::string_view(text).substr(0, cut));
        scanner.feed(std::string_view(text).substr(cut));
        scanner.finish();
        ASSERT_EQ(out, whole) << "cut at " << cut;
    }
    for (const std::size_t piece : {1, 2, 3, 7, 64, 1000}) {
        EXPECT_EQ(keptOf(text, piece), whole) << "pieces of " << piece;
    }
}

// Far more text than the scanner keeps between pieces, so that what it drops is tested too.
TEST(KeptForm, LongTextInSmallPieces)
{
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += allCases();
    }
    EXPECT_EQ(keptOf(text, 4093), keptOf(text));
    EXPECT_EQ(keptOf(text), reference::keptInText(text));
}

TEST(KeptForm, HugeLoginsAndAtSignsAreText)
{
    const std::string megabyte(std::size_t {1} << 20, 'x');
    EXPECT_EQ(keptOf(megabyte + ":" + megabyte + "@1.2.3.4:80"), Entries {plain("1.2.3.4:80")});
    EXPECT_EQ(keptOf("1.2.3.4:80:" + megabyte + ":" + megabyte), Entries {plain("1.2.3.4:80")});
    EXPECT_EQ(keptOf(std::string(10000, '@') + "1.2.3.4:80" + std::string(10000, '@')), Entries {plain("1.2.3.4:80")});
    EXPECT_EQ(keptOf(std::string(10000, '@')), Entries {});
}

// The entries that --pairs finds without --keep, in their order, each as a plain form.
Entries pairedOf(std::string_view text)
{
    PairMerge merge;
    merge.feed(text);
    ProxyScanner::scanAll(text, [&](const Candidate& c) {
        if (c.valid) {
            merge.plain(c.begin, c.entry);
        }
    });
    std::vector<std::uint64_t> found;
    merge.finish(found);
    Entries out;
    for (const std::uint64_t entry : found) {
        out.push_back(reference::keptLine(ProxyEntry::fromBits(entry).text(), "", "", ""));
    }
    return out;
}

// Without its form, a kept line is its entry alone.
Entries withoutForms(const Entries& kept)
{
    Entries out;
    for (const std::string& line : kept) {
        out.push_back(plain(line.substr(0, line.find(' '))));
    }
    return out;
}

// With --pairs, the pairs reach the kept list among the entries written whole, in order of
// discovery, with the login and scheme columns of their row.
TEST(KeptForm, PairsWithTheirRowsForms)
{
    const std::string longUser(257, 'u');
    const std::vector<Case> pairCases = {
        {"a pair without forms", "ip,port\n1.2.3.4,80\n", {plain("1.2.3.4:80")}},
        {"order of discovery among written forms",
         "socks5://a:b@9.9.9.9:1\n<table><tr><td>4.4.4.4</td><td>44</td><td>http://7.7.7.7:7</td></tr></table>\n"
         "[{\"ip\": \"5.5.5.5\", \"port\": 55}] 3.3.3.3:3:u:p\n",
         {"9.9.9.9:1 socks5 a b", plain("4.4.4.4:44"), "7.7.7.7:7 http  ", plain("5.5.5.5:55"), "3.3.3.3:3  u p"}},
        {"login and protocol columns, any case",
         "ip,port,username,password,protocol\n1.2.3.4,80,bob,secret,SOCKS5\n5.6.7.8,3128,,,http\n",
         {"1.2.3.4:80 socks5 bob secret", "5.6.7.8:3128 http  "}},
        {"short names before the address, quoted fields",
         "type|user|pass|ip|port\nhttps|u|p|1.2.3.4|443\n\"socks4a\",\"x\"\nScheme;IP;Port\nSocks5h;2.2.2.2;1080\n",
         {"1.2.3.4:443 https u p", "2.2.2.2:1080 socks5h  "}},
        {"a scheme that is not one listed scheme alone",
         "ip,port,type\n1.1.1.1,80,socks4/5\n2.2.2.2,80,elite\n3.3.3.3,80,\"HTTP, HTTPS\"\n4.4.4.4,80,ftp\n",
         {plain("1.1.1.1:80"), plain("2.2.2.2:80"), plain("3.3.3.3:80"), plain("4.4.4.4:80")}},
        {"a login missing a part or holding what a login cannot",
         "ip,port,user,pass\n1.1.1.1,80,bob,\n2.2.2.2,80,,pw\n3.3.3.3,80,a@b,pw\n4.4.4.4,80,a b,pw\n5.5.5.5,80,"
             + longUser + ",pw\n",
         {plain("1.1.1.1:80"), plain("2.2.2.2:80"), plain("3.3.3.3:80"), plain("4.4.4.4:80"), plain("5.5.5.5:80")}},
        {"a row shorter than its login columns", "ip,port,user,pass\n1.1.1.1,80,bob\n", {plain("1.1.1.1:80")}},
        {"JSON members before and after the pair, in any case",
         "[{\"Username\": \"bob\", \"ip\": \"1.2.3.4\", \"port\": 80, \"password\": \"pw\", \"protocol\": "
         "\"SOCKS5\"},\n"
         " {\"type\": \"https\", \"host\": \"5.6.7.8\", \"port\": \"3128\"}, {\"ip\": \"6.6.6.6\", \"port\": 1}]",
         {"1.2.3.4:80 socks5 bob pw", "5.6.7.8:3128 https  ", plain("6.6.6.6:1")}},
        {"JSON members refused: of another object, not a string, a part too long or escaped, no object's end",
         "{\"ip\": \"1.1.1.1\", \"port\": 1, \"geo\": {\"user\": \"a\", \"pass\": \"b\"}}\n"
         "{\"ip\": \"2.2.2.2\", \"port\": 2, \"user\": 7, \"pass\": \"b\", \"scheme\": \"socks5, http\"}\n"
         "{\"ip\": \"3.3.3.3\", \"port\": 3, \"user\": \""
             + longUser
             + "\", \"pass\": \"b\"}\n{\"ip\": \"4.4.4.4\", \"port\": 4, \"user\": \"a\\\"\", \"pass\": \"b\"}\n"
               "{\"ip\": \"5.5.5.5\", \"port\": 5, \"user\": \"a\", \"pass\": \"b\"",
         {plain("1.1.1.1:1"), plain("2.2.2.2:2"), plain("3.3.3.3:3"), plain("4.4.4.4:4"), "5.5.5.5:5  a b"}},
        {"HTML columns of a header row, before and after the pair",
         "<table><tr><th>Type</th><th>IP Address</th><th>Port</th><th>User</th><th>Pass</th></tr>\n"
         "<tr><td>SOCKS5</td><td>1.2.3.4</td><td>1080</td><td>bob</td><td>p&amp;w</td></tr>\n"
         "<tr><td>elite</td><td>5.6.7.8</td><td>80</td><td>a b</td><td>c</td></tr>\n"
         "<tr><td>http</td><td>6.6.6.6</td><td>81</td><td>"
             + std::string(200, 'u')
             + "</td><td>c</td></tr></table>\n<table><tr><td>7.7.7.7</td><td>82</td><td>u</td></tr>",
         {"1.2.3.4:1080 socks5 bob p&w", plain("5.6.7.8:80"), "6.6.6.6:81 http " + std::string(200, 'u') + " c",
          plain("7.7.7.7:82")}},
        {"the same pair with two logins",
         "ip\tport\tuser\tpass\n1.1.1.1\t80\ta\tb\n1.1.1.1\t80\tc\td\n",
         {"1.1.1.1:80  a b", "1.1.1.1:80  c d"}},
    };
    std::string joined;
    for (const Case& c : pairCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keptOf(c.text, 0, true), c.expected);
        for (const std::size_t piece : {1, 7, 64}) {
            EXPECT_EQ(keptOf(c.text, piece, true), c.expected) << "pieces of " << piece;
        }
        // --keep never changes which entries are found.
        EXPECT_EQ(withoutForms(c.expected), pairedOf(c.text));
        joined += c.text + "\n";
    }
    EXPECT_EQ(keptOf(joined, 5, true), keptOf(joined, 0, true));
    EXPECT_EQ(withoutForms(keptOf(joined, 0, true)), pairedOf(joined));
    // Without pairs, the same text gives only the entries written whole.
    EXPECT_EQ(keptOf(joined), reference::keptInText(joined));
}

using test::EntriesUi;

using KeptRun = test::TempFolder;

// Files that a run without keep would read in chunks, on helpers: with keep, every form, those
// across the edges of the reader's pieces too, comes once and in order, and the run's own entries
// stay what they are without it.
TEST_F(KeptRun, FormsAcrossPiecesAndChunksComeOnce)
{
    std::string text;
    while (text.size() < (std::size_t {3} << 20)) {
        text += allCases();
        // Shifts the cases against the edges from one copy to the next.
        text += std::string(text.size() % 97, ' ');
    }
    write("a.txt", text);
    write("b.txt", allCases());
    RunOptions options;
    options.threads = 4;
    options.splitMin = std::size_t {64} << 10;
    options.chunkSize = std::size_t {64} << 10;

    EntriesUi plainUi;
    HarvestRun plainRun(plainUi, {path("a.txt"), path("b.txt")});
    plainRun.setOptions(options);
    plainRun.Execute();

    Entries kept;
    KeepScanner scanner([&](ProxyEntry entry, const KeptForm& form) {
        kept.push_back(reference::keptLine(entry.text(), schemeName(form.scheme), form.user, form.pass));
    });
    options.keep = &scanner;
    EntriesUi keptUi;
    HarvestRun keptRun(keptUi, {path("a.txt"), path("b.txt")});
    keptRun.setOptions(options);
    keptRun.Execute();

    Entries expected = reference::keptInText(text);
    const Entries second = reference::keptInText(allCases());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(kept, expected);
    // The same entries as the plain run's, which the run leaves to keep.
    Entries distinct;
    std::set<std::string> seen;
    for (const std::string& line : kept) {
        const std::string entry = line.substr(0, line.find(' '));
        if (seen.insert(entry).second) {
            distinct.push_back(entry);
        }
    }
    EXPECT_EQ(distinct, plainUi.entries);
    EXPECT_TRUE(keptUi.entries.empty());
}

// What a --keep run tells, in order: each file as it is opened, each file that could not be read
// whole; and apart, each entry with its form.
class KeptLog final : public HarvestUi
{
public:
    Entries log;
    Entries forms;

    void BeginRun() override { }
    void ShowScanning() override { }
    void SetProgressMax(std::size_t) override { }
    void StepProgress() override { }
    void ShowCurrentFile(std::string_view name) override { log.push_back("open " + std::string(name)); }
    void ShowParsingText() override { }
    void PasteClipboard() override { }
    void AddResult(std::string_view entry) override { ADD_FAILURE() << entry; }
    void EnableStart() override { }
    void FileUnreadable(std::string_view path, std::error_code) override
    {
        log.push_back("unreadable " + std::string(path));
    }
    void FinishRun(std::size_t unread) override { log.push_back("finish " + std::to_string(unread)); }
    void ShowError(std::string_view message) override { ADD_FAILURE() << message; }
    SourceMode selectedSource() override { return SourceMode::Folder; }
    std::optional<std::string> pickFolder() override { return std::nullopt; }
};

std::pair<Entries, Entries> keptLog(const std::vector<std::string>& paths, const RunOptions& base)
{
    KeptLog ui;
    KeepScanner scanner([&](ProxyEntry entry, const KeptForm& form) {
        ui.forms.push_back(reference::keptLine(entry.text(), schemeName(form.scheme), form.user, form.pass));
    });
    RunOptions options = base;
    options.keep = &scanner;
    HarvestRun run(ui, paths);
    run.setOptions(options);
    run.Execute();
    return {ui.log, ui.forms};
}

// Big files cut into pieces at line breaks, scanned on helpers: exactly what one scan of each
// file after the other tells, whatever the pieces' size: forms at the pieces' edges, a CR LF cut
// between two pieces, a line longer than many pieces (so pieces without text), a file whose text
// ends at a NUL byte, one that cannot be opened and a small one between them.
TEST_F(KeptRun, PiecesOnHelpersTellWhatOneScanTells)
{
    std::string crlf;
    for (const char c : allCases()) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::string longLine;
    while (longLine.size() < 5000) {
        longLine += "http://u:p@1.2.3.4:80 5.6.7." + std::to_string(longLine.size() % 250) + ":3128:us:pw ";
    }
    write("a.txt", allCases() + crlf + longLine + "\r\r\n\n\n" + allCases() + longLine);
    write("b.txt", crlf + std::string(1, '\0') + allCases());
    write("c.txt", "socks5://9.9.9.9:1080\n");
    const std::vector<std::string> paths {path("a.txt"), path("b.txt"), path("missing.txt"), path("c.txt")};

    RunOptions sequential;
    sequential.threads = 1;
    const std::pair<Entries, Entries> expected = keptLog(paths, sequential);
    ASSERT_GT(expected.second.size(), 100U);
    ASSERT_EQ(
        expected.first,
        (Entries {"open a.txt", "open b.txt", "open missing.txt", "unreadable " + paths[2], "open c.txt", "finish 1"}));
    for (const std::size_t chunk : {1, 2, 7, 64, 1000, 1 << 20}) {
        RunOptions options;
        options.threads = 4;
        options.splitMin = 256;
        options.chunkSize = chunk;
        EXPECT_EQ(keptLog(paths, options), expected) << "pieces of " << chunk;
    }
}

struct KeptListed
{
    std::string url;
    std::string proxychains;
    std::optional<std::string> summary;

    bool operator==(const KeptListed&) const = default;
};

// The --keep list of the files, its entries told one by one, or a piece at a time from helpers.
KeptListed keptListed(const std::vector<std::string>& paths, const RunOptions& base, bool byPieces, bool normalize,
                      OutputOrder order)
{
    KeptListed out;
    for (const char* name : {"url", "proxychains"}) {
        ListFilter::Options filterOptions;
        filterOptions.normalize = normalize;
        ListFilter filter(filterOptions);
        std::optional<ListFormat> format = ListFormat::parse(name);
        KeptList list(filter, &*format);
        KeepScanner scanner([&](ProxyEntry entry, const KeptForm& form) { list.add(entry, form); });
        if (byPieces) {
            scanner.takePieces([&](const KeptPiece& piece) { list.add(piece); });
        }
        RunOptions options = base;
        options.keep = &scanner;
        EntriesUi ui;
        HarvestRun run(ui, paths);
        run.setOptions(options);
        run.Execute();
        list.finish();
        list.sort(order);
        (std::string_view(name) == "url" ? out.url : out.proxychains) = list.written(format, "\n");
        out.summary = filter.summary();
    }
    return out;
}

// Far more entries with forms than the list's table holds at first, each met twice, the second
// time after the table has grown: each once, in the order first met.
TEST(KeptListTest, GrownTableKeepsEachFormOnce)
{
    ListFilter filter({});
    KeptList list(filter, nullptr);
    const std::string users[] = {"a", "b", "c"};
    std::string expected;
    const auto each = [&](const auto& take) {
        for (std::uint32_t i = 0; i < 400000; ++i) {
            const std::string entry = "10." + std::to_string(i >> 16) + "." + std::to_string(i >> 8 & 255) + "."
                + std::to_string(i & 255) + ":" + std::to_string(80 + i % 3);
            take(entry, KeptForm {i % 2 == 0 ? Scheme::Socks5 : Scheme::None, users[i % 3], "p"});
        }
    };
    for (int round = 0; round < 2; ++round) {
        each([&](const std::string& entry, const KeptForm& form) {
            list.add(*ProxyEntry::parse(entry), form);
            if (round == 0) {
                expected += reference::keptLine(entry, schemeName(form.scheme), form.user, form.pass) + "\n";
            }
        });
    }
    list.finish();
    ASSERT_EQ(list.size(), 400000U);
    std::optional<ListFormat> format = ListFormat::parse("{entry} {scheme} {user} {pass}");
    const std::string written = list.written(format, "\n");
    EXPECT_TRUE(written == expected) << written.substr(0, 200);
}

// A list fed whole pieces, their forms numbered apart on the helpers, is the list fed entry by
// entry: the same lines in the same order, the same entries left out (a login proxychains cannot
// hold, a second spelling), with more forms than any table holds at first; pieces read whole in
// one block or several, and pieces handed to the scanner a block at a time.
TEST_F(KeptRun, ListFromPiecesIsTheListFromEntries)
{
    std::string text = allCases();
    for (int i = 0; i < 6000; ++i) {
        std::string address = std::to_string(i % 200);
        address += ".0";
        address += std::to_string(i % 7);
        address += ".1.";
        address += std::to_string(i % 250);
        std::string user = std::to_string(i % 300);
        user.insert(user.begin(), 'u');
        for (const std::string_view part : {"socks5://", user.c_str(), ":p@", address.c_str(), ":80\n"}) {
            text += part;
        }
        for (const std::string_view part : {address.c_str(), ":080:", user.c_str(), i % 11 == 0 ? ":p#" : ":p"}) {
            text += part;
        }
        text += std::to_string(i % 3);
        for (const std::string_view part : {"\nHTTP://", address.c_str(), ":80 ", address.c_str(), ":80\n"}) {
            text += part;
        }
    }
    // A port and a login across the edges of the 128 KiB blocks that a piece read whole is read in.
    for (const std::string_view cut : {"\nsocks5://u:p@9.9.9.9:80", "\n9.9.9.8:80:us"}) {
        const std::size_t edge = cut[1] == 's' ? std::size_t {128} << 10 : std::size_t {256} << 10;
        text.insert(edge - cut.size(), std::string(cut) + (cut[1] == 's' ? "80\n" : "er:pass\n"));
    }
    write("a.txt", text);
    write("b.txt", allCases());
    const std::vector<std::string> paths {path("a.txt"), path("b.txt")};
    RunOptions sequential;
    sequential.threads = 1;
    for (const bool normalize : {false, true}) {
        for (const OutputOrder order : {OutputOrder::Found, OutputOrder::ByIp}) {
            const KeptListed expected = keptListed(paths, sequential, false, normalize, order);
            ASSERT_GT(expected.url.size(), 100000U);
            for (const std::size_t chunk : {64, 4096, 300000}) {
                RunOptions options;
                options.threads = 4;
                options.splitMin = 256;
                options.chunkSize = chunk;
                EXPECT_EQ(keptListed(paths, options, true, normalize, order), expected)
                    << "pieces of " << chunk << (normalize ? ", normalized" : "");
            }
        }
    }
}

} // namespace
} // namespace talvento
