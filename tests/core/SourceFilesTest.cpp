#include "harvest/SourceFiles.h"

#include "platform/Path.h"
#include "tests/common/TextForms.h"
#include "tests/core/SourceReading.h"
#include "tests/core/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using namespace talvento;
using talvento::test::harvested;
using talvento::test::LineSplitter;
using talvento::test::readSourceLines;
using talvento::test::splitLines;
using talvento::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const std::string Eleven = "1.2.3.4:800";

TEST(SourceFileNames, ExtensionsInAnyAsciiCase)
{
    for (const char* name : {"notes.TXT", "page.Html", "a.htm", "mail.Mht", "data.CSV", "x.y.txt", "old.txt"}) {
        EXPECT_TRUE(isSourceFileName(name)) << name;
    }
    for (const char* name :
         {".txt", ".notes.txt", "page.shtml", "a.txt.bak", "a.text", "a.", "README", "txt", "a.t\xc3\xa4xt", ""}) {
        EXPECT_FALSE(isSourceFileName(name)) << name;
    }
}

TEST_F(TempFolder, ScanTakesSourcesDepthFirstInNameOrder)
{
    write("b.txt", Eleven);
    write("a.txt", Eleven);
    write("sub/c.csv", Eleven);
    write("sub/deeper/d.htm", Eleven);
    write("Z.HTML", Eleven);
    write("old.txt/e.mht", Eleven); // a folder named like a file is entered, never taken
    write("ten.txt", "1234567890");
    write("empty.txt", "");
    write(".hidden.txt", Eleven);
    write(".git/f.txt", Eleven);
    write("page.shtml", Eleven);
    write("README", Eleven);
#ifdef _WIN32
    // In the order the system lists each folder, asked of it here: NTFS (and Wine) gives names
    // ignoring case, FAT, exFAT and network shares give others.
    std::vector<std::string> expected = {"a.txt", "b.txt", "old.txt/e.mht", "sub/c.csv", "sub/deeper/d.htm", "Z.HTML"};
    const auto placeInListing = [&](const std::string& relative) {
        std::vector<int> place;
        fs::path folder = m_root;
        for (const fs::path& part : fs::path(relative)) {
            WIN32_FIND_DATAW data;
            const HANDLE find = FindFirstFileW((folder / L"*").c_str(), &data);
            int at = 0;
            if (find != INVALID_HANDLE_VALUE) {
                while (part.wstring() != data.cFileName && FindNextFileW(find, &data)) {
                    ++at;
                }
                FindClose(find);
            }
            place.push_back(at);
            folder /= part;
        }
        return place;
    };
    std::sort(expected.begin(), expected.end(),
              [&](const std::string& a, const std::string& b) { return placeInListing(a) < placeInListing(b); });
    EXPECT_EQ(scan(), expected);
#else
    EXPECT_EQ(
        scan(),
        (std::vector<std::string> {"Z.HTML", "a.txt", "b.txt", "old.txt/e.mht", "sub/c.csv", "sub/deeper/d.htm"}));
#endif
}

#ifndef _WIN32
// MinGW's std::filesystem makes no links, and Wine does no permissions for root: on Windows, links
// made on the Linux side are in tests/cli/wine_compare.sh.
TEST_F(TempFolder, ScanTakesFilesWithoutReadPermissionAndFollowsLinksOnce)
{
    write("x.txt", std::string(100, 'x'));
    ::chmod(path("x.txt").c_str(), 0);
    write("real/y.txt", Eleven);
    fs::create_directory_symlink(m_root / "real", m_root / "link");
    fs::create_directory_symlink(m_root, m_root / "real/loop");
    fs::create_symlink(m_root / "nowhere.txt", m_root / "dangling.txt");
    // The loop back to the root ends; the sibling link leads to a folder already entered.
    const std::vector<std::string> files = scan();
    EXPECT_EQ(files, (std::vector<std::string> {"link/y.txt", "x.txt"}));
}
#endif

#ifdef _WIN32
// Folders named aux or nul and files named con.txt (WSL, MSYS2 and Cygwin make them) are scanned
// and read as the listing gives them, never opened as the devices of those names.
TEST_F(TempFolder, NamesOfDevicesAreFoldersAndFilesOfTheTree)
{
    const auto literal = [&](const std::string& relative) { return L"\\\\?\\" + fs::path(path(relative)).wstring(); };
    const auto makeFile = [&](const std::string& relative) {
        const HANDLE file = CreateFileW(literal(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative << ": " << GetLastError();
        DWORD written = 0;
        WriteFile(file, Eleven.data(), static_cast<DWORD>(Eleven.size()), &written, nullptr);
        CloseHandle(file);
    };
    for (const char* folder : {"aux", "aux.d", "nul"}) {
        ASSERT_TRUE(CreateDirectoryW(literal(folder).c_str(), nullptr)) << folder << ": " << GetLastError();
    }
    for (const char* file : {"aux/list.txt", "aux.d/list.txt", "nul/con.txt", "con.txt", "com1.csv"}) {
        makeFile(file);
    }
    std::vector<std::string> files = scan();
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files,
              (std::vector<std::string> {"aux.d/list.txt", "aux/list.txt", "com1.csv", "con.txt", "nul/con.txt"}));
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::vector<std::string> lines;
        ASSERT_TRUE(readSourceLines(path(file), lines));
        EXPECT_EQ(lines, std::vector<std::string> {Eleven});
    }
    // The fixture's removal goes by plain names, which reach the devices.
    for (const std::string& file : files) {
        DeleteFileW(literal(file).c_str());
    }
    for (const char* folder : {"aux", "aux.d", "nul"}) {
        RemoveDirectoryW(literal(folder).c_str());
    }
}
#endif

TEST_F(TempFolder, ScanOfAMissingFolderGivesNothing)
{
    EXPECT_TRUE(scan("missing").empty());
    write("plain.txt", Eleven);
    EXPECT_TRUE(scan("plain.txt").empty());
}

TEST(SourceFiles, PathOfAnEntryBelowTheRoot)
{
    EXPECT_EQ(platform::fileNamePart("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(platform::fileNamePart("c.txt"), "c.txt");
    std::vector<std::string> files;
    ScanFolder("/proc/self/fdinfo-none", files);
    EXPECT_TRUE(files.empty());
}

struct SplitCase
{
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// The NUL search steps 64 bytes at a time on Windows: a byte on either side of a step's edge, in the
// tail after the last whole step, twice, or not at all.
TEST(ByteSearch, FindsTheFirstOfAByteWhereverItStands)
{
    for (const std::size_t size : {0u, 1u, 63u, 64u, 65u, 128u, 200u}) {
        for (const std::size_t at : {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u, 150u, 199u, 500u}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", at " << at);
            std::string bytes(size, 'a');
            if (at < size) {
                bytes[at] = '\0';
                if (at + 70 < size) {
                    bytes[at + 70] = '\0';
                }
            }
            const char* found = simd::findByte(bytes.data(), bytes.size(), '\0');
            EXPECT_EQ(found, at < size ? bytes.data() + at : nullptr);
        }
    }
}

TEST(LineSplitting, BreaksAndTheNulEnd)
{
    const std::vector<SplitCase> cases = {
        {"CrLfCrLf", "a\r\n\r\nb", {"a", "", "b"}},
        {"LfCr", "a\n\rb", {"a", "", "b"}},
        {"LoneCr", "a\rb", {"a", "b"}},
        {"CrCr", "a\r\rb", {"a", "", "b"}},
        {"FinalBreak", "a\r\n", {"a"}},
        {"OnlyBreak", "\r\n", {""}},
        {"Empty", "", {}},
        {"NulEnds",
         std::string("1.2.3.4:80\0"
                     "5.6.7.8:81",
                     21),
         {"1.2.3.4:80"}},
        {"NulFirst", std::string("\0abc", 4), {}},
        {"Utf16",
         std::string("\xff\xfe"
                     "1\0.\0",
                     6),
         {"\xff\xfe"
          "1"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitLines(c.bytes), c.lines);
        // The same lines whatever the pieces are.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            std::vector<std::string> lines;
            const auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
            LineSplitter splitter;
            splitter.feed(std::string_view(c.bytes).substr(0, cut), onLine);
            splitter.feed(std::string_view(c.bytes).substr(cut), onLine);
            splitter.finish(onLine);
            EXPECT_EQ(lines, c.lines) << cut;
        }
    }
}

TEST_F(TempFolder, ReadingAFileGivesItsLines)
{
    write("a.txt", std::string("one\r\ntwo\n\0three", 15));
    std::vector<std::string> lines;
    ASSERT_TRUE(readSourceLines(path("a.txt"), lines));
    EXPECT_EQ(lines, (std::vector<std::string> {"one", "two"}));
    EXPECT_FALSE(readSourceLines(path("missing.txt"), lines));
#ifdef _WIN32
    EXPECT_FALSE(readSourceLines(path("con.txt"), lines)); // the console, never waited on
#else
    ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);
    EXPECT_FALSE(readSourceLines(path("pipe.txt"), lines)); // returns at once: no writer is waited for
#endif
    EXPECT_FALSE(readSourceLines(m_root.string(), lines));
}

TEST_F(TempFolder, HarvestingAFileInPiecesEqualsScanningItsLines)
{
    // Several pieces, with matches and line breaks straddling every kind of piece boundary.
    std::mt19937 random(3);
    std::string text;
    while (text.size() < 3 * SourceReader::PieceSize + 1000) {
        text += std::to_string(random() % 300) + "." + std::to_string(random() % 256) + ".0."
            + std::to_string(random() % 256) + ":" + std::to_string(random() % 70000);
        text += "\r\n :x."[random() % 6];
    }
    write("big.txt", text);

    std::vector<std::string> expected;
    ProxyRecognizer recognizer;
    for (const std::string& line : splitLines(text)) {
        recognizer.ParseLine(line, [&](std::string_view entry, bool isNew) {
            if (isNew) {
                expected.emplace_back(entry);
            }
        });
    }
    bool ok = false;
    EXPECT_EQ(harvested(path("big.txt"), ok), expected);
    EXPECT_TRUE(ok);
    EXPECT_GT(expected.size(), 1000U);
}

TEST_F(TempFolder, HarvestStopsAtTheFirstNul)
{
    write("a.txt",
          std::string("1.1.1.1:1 2.2.2.2:2\0"
                      "3.3.3.3:3",
                      29));
    EXPECT_EQ(harvested(path("a.txt")), (std::vector<std::string> {"1.1.1.1:1", "2.2.2.2:2"}));
    bool ok = true;
    EXPECT_TRUE(harvested(path("gone.txt"), ok).empty());
    EXPECT_FALSE(ok);
}

} // namespace
