// The paths the Windows layer hands the system. Plain string work, tested on both systems: Wine
// keeps no 260-character limit and opens con.txt as the console, so only the strings show that
// every form reaches the system as the literal, full path it names.

#include "platform/WindowsPath.h"

#include <gtest/gtest.h>
#include <string>

namespace talvento::platform {
namespace {

TEST(WindowsPathTest, EveryPathIsFullLiteralAndPrefixed)
{
    struct Case
    {
        const char* name;
        std::string path;
        std::string current;
        std::string system;
    };
    const Case cases[] = {
        {"drive root", "C:\\", "D:\\work", "\\\\?\\C:\\"},
        {"an entry below a drive root, separator doubled", "C:\\\\a.txt", "", "\\\\?\\C:\\a.txt"},
        {"a folder below a drive root", "C:\\\\sub\\b.txt", "", "\\\\?\\C:\\sub\\b.txt"},
        {"forward slashes", "C:/lists/a.txt", "", "\\\\?\\C:\\lists\\a.txt"},
        {"dot and dot-dot parts", "C:\\a\\.\\b\\..\\c.txt", "", "\\\\?\\C:\\a\\c.txt"},
        {"dot-dot never above the root", "C:\\..\\..\\a.txt", "", "\\\\?\\C:\\a.txt"},
        {"share", "\\\\server\\share\\lists\\a.txt", "C:\\", "\\\\?\\UNC\\server\\share\\lists\\a.txt"},
        {"share root", "\\\\server\\share", "C:\\", "\\\\?\\UNC\\server\\share\\"},
        {"dot-dot stays on the share", "\\\\server\\share\\..\\other", "", "\\\\?\\UNC\\server\\share\\other"},
        {"share with forward slashes", "//server/share/a.txt", "", "\\\\?\\UNC\\server\\share\\a.txt"},
        {"relative", "lists\\a.txt", "C:\\work", "\\\\?\\C:\\work\\lists\\a.txt"},
        {"relative, up one", "..\\a.txt", "C:\\work\\sub", "\\\\?\\C:\\work\\a.txt"},
        {"relative below a share", "a.txt", "\\\\server\\share\\work", "\\\\?\\UNC\\server\\share\\work\\a.txt"},
        {"relative below a long current folder", "a.txt", "\\\\?\\C:\\deep", "\\\\?\\C:\\deep\\a.txt"},
        {"from the root of the current drive", "\\lists\\a.txt", "D:\\work", "\\\\?\\D:\\lists\\a.txt"},
        {"on the current folder's drive", "c:a.txt", "C:\\work", "\\\\?\\C:\\work\\a.txt"},
        {"on another drive", "E:a.txt", "C:\\work", "\\\\?\\E:\\a.txt"},
        {"the current folder itself", ".", "C:\\work", "\\\\?\\C:\\work"},
        // The system would drop a trailing dot or space; the listing gave the name with it.
        {"trailing dot", "C:\\\\notes.", "", "\\\\?\\C:\\notes."},
        {"trailing space", "C:\\lists\\a.txt ", "", "\\\\?\\C:\\lists\\a.txt "},
        {"trailing dot on a folder", "C:\\old.\\a.txt", "", "\\\\?\\C:\\old.\\a.txt"},
        // Names of devices in a folder are the files and folders the listing gave.
        {"aux last", "C:\\tree\\aux", "", "\\\\?\\C:\\tree\\aux"},
        {"con.txt last", "C:\\tree\\con.txt", "", "\\\\?\\C:\\tree\\con.txt"},
        {"aux in the middle", "C:\\tree\\aux\\list.txt", "", "\\\\?\\C:\\tree\\aux\\list.txt"},
        {"a device name below the current folder", ".\\nul", "C:\\work", "\\\\?\\C:\\work\\nul"},
        {"a name like a device with an extension", "con.txt", "C:\\work", "\\\\?\\C:\\work\\con.txt"},
        // A device named alone, or a path in the system's own forms, is what the user means.
        {"a device named alone", "NUL", "C:\\work", "\\\\.\\NUL"},
        {"a port named alone", "com1", "C:\\work", "\\\\.\\com1"},
        {"the console's input", "CONIN$", "C:\\work", "\\\\.\\CONIN$"},
        {"a device path", "\\\\.\\pipe\\talvento", "C:\\work", "\\\\.\\pipe\\talvento"},
        {"a literal path", "\\\\?\\C:\\a\\..\\b.", "", "\\\\?\\C:\\a\\..\\b."},
        {"a literal share path", "\\\\?\\UNC\\server\\share\\a", "", "\\\\?\\UNC\\server\\share\\a"},
        {"a relative path with no current folder", "a.txt", "", "a.txt"},
        {"empty", "", "C:\\work", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowsSystemPath(c.path, c.current), c.system);
    }
}

TEST(WindowsPathTest, LongPathsAreKeptWhole)
{
    // 300 characters is past MAX_PATH; 33,000 is past even what \\?\ allows, which the call then
    // refuses with the system's own cause: nothing is cut here.
    for (const std::size_t length : {std::size_t {300}, std::size_t {33000}}) {
        SCOPED_TRACE(length);
        std::string path = "C:";
        std::string folders;
        while (path.size() + folders.size() + 10 < length) {
            folders += "\\" + std::string(100, 'd');
        }
        path += folders + "\\\\list.txt";
        path.resize(std::max(path.size(), length), 'x');
        const std::string system = windowsSystemPath(path, "D:\\");
        EXPECT_EQ(system, "\\\\?\\C:" + folders + "\\list.txt" + std::string(path.size() - (folders.size() + 12), 'x'));
        EXPECT_EQ(system.size(), path.size() + 3);
    }
    EXPECT_EQ(windowsSystemPath(std::string(300, 'n'), "C:\\work"), "\\\\?\\C:\\work\\" + std::string(300, 'n'));
}

} // namespace
} // namespace talvento::platform
