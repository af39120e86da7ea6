#include "harvest/SourceFiles.h"
#include "platform/Folder.h"
#include "tests/core/SourceReading.h"
#include "tests/core/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace talvento;
using talvento::test::harvested;
using talvento::test::readSourceLines;
namespace fs = std::filesystem;

namespace {

// Real faults of the file system, made in a fresh folder per test.
using SourceFaults = talvento::test::TempFolder;

// A text of several pieces with one address at its start and one near its end.
std::string twoPieceText()
{
    std::string text = "1.1.1.1:1 ";
    text.append(SourceReader::PieceSize * 2, 'x');
    text += " 2.2.2.2:2\n";
    return text;
}

// A link to a folder, or false where the system makes none (MinGW's std::filesystem makes no
// links; Windows makes them for an administrator or in developer mode; Wine says it made one and
// makes nothing).
bool makeFolderLink(const fs::path& target, const fs::path& link)
{
#ifdef _WIN32
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
    std::error_code ignored;
    fs::create_directory_symlink(target, link, ignored);
#endif
    std::error_code error;
    return fs::is_directory(link, error);
}

// Every listing of a folder whose name is one of names is refused, as long as it lives.
class RefusedListings
{
public:
    explicit RefusedListings(std::vector<std::string> names)
    {
        platform::FolderFaults::failListing = [names = std::move(names)](const std::string& folder) {
            const std::string name = fs::path(folder).filename().string();
            return std::find(names.begin(), names.end(), name) != names.end()
                ? std::make_error_code(std::errc::permission_denied)
                : std::error_code();
        };
    }
    RefusedListings(const RefusedListings&) = delete;
    RefusedListings& operator=(const RefusedListings&) = delete;
    ~RefusedListings() { platform::FolderFaults::failListing = nullptr; }
};

// Windows' compatibility junctions open but refuse to be listed by anyone: one that the listing
// gives before the folder it leads to costs only itself, never that folder.
TEST_F(SourceFaults, LinkThatRefusesListingDoesNotHideTheFolderItLeadsTo)
{
    write("Users/me/Documents/d.txt", "1.1.1.1:1 and more");
    write("Users/me/Music/m.txt", "2.2.2.2:2 and more");
    if (!makeFolderLink(m_root / "Users", m_root / "Documents and Settings")
        || !makeFolderLink(m_root / "Users" / "me" / "Music", m_root / "Users" / "me" / "Documents" / "My Music")) {
        GTEST_SKIP() << "the system makes no links here";
    }
    const RefusedListings refused({"Documents and Settings", "My Music"});
    EXPECT_EQ(scan(), (std::vector<std::string> {"Users/me/Documents/d.txt", "Users/me/Music/m.txt"}));
}

// Some network and FUSE-style file systems number every file 0: no folder is skipped as seen for
// that, and a link loop still ends, after a few rounds.
TEST_F(SourceFaults, FoldersOfUnknownIdentityAreEnteredAndLinkLoopsStillEnd)
{
    write("a.txt", "1.1.1.1:1 and more");
    write("sub/b.txt", "2.2.2.2:2 and more");
    write("zz/c.txt", "3.3.3.3:3 and more");
    struct UnknownIds
    {
        UnknownIds() { platform::FolderFaults::unknownIds = true; }
        ~UnknownIds() { platform::FolderFaults::unknownIds = false; }
    } const unknown;
    EXPECT_EQ(scan(), (std::vector<std::string> {"a.txt", "sub/b.txt", "zz/c.txt"}));
    if (!makeFolderLink(m_root, m_root / "sub" / "up")) {
        GTEST_SKIP() << "the system makes no links here";
    }
    // Each round goes down one more link, up to eight, and the ninth is not followed.
    std::vector<std::string> expected;
    std::string below;
    for (int round = 0; round <= 8; ++round, below += "sub/up/") {
        expected.push_back(below + "a.txt");
        expected.push_back(below + "sub/b.txt");
    }
    for (int round = 8; round >= 0; --round) {
        below.resize(below.size() - 7);
        expected.push_back(below + "zz/c.txt");
    }
    EXPECT_EQ(scan(), expected);
}

#ifdef _WIN32
// Windows lets no other program write or delete a file while it is read: each change is refused,
// and the file is read as it was.
TEST_F(SourceFaults, FileCannotChangeWhileRead)
{
    struct Case
    {
        const char* name;
        // True when the change was made.
        std::function<bool()> change;
    };
    const Case cases[] = {
        {"shrink",
         [&] {
             std::error_code error;
             fs::resize_file(path("a.txt"), 20, error);
             return !error;
         }},
        {"grow", [&] { return std::ofstream(path("a.txt"), std::ios::app).is_open(); }},
        {"delete",
         [&] {
             std::error_code error;
             return fs::remove(path("a.txt"), error);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("a.txt", twoPieceText());
        bool ok = false;
        bool changed = true;
        const auto found = harvested(path("a.txt"), ok, [&] { changed = c.change(); });
        EXPECT_FALSE(changed);
        EXPECT_TRUE(ok);
        EXPECT_EQ(found, (std::vector<std::string> {"1.1.1.1:1", "2.2.2.2:2"}));
    }
}
#else
TEST_F(SourceFaults, FileThatShrinksWhileReadEndsWhereItNowEnds)
{
    write("a.txt", twoPieceText());
    bool ok = false;
    const auto found = harvested(path("a.txt"), ok, [&] { ::truncate(path("a.txt").c_str(), 20); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(found, std::vector<std::string> {"1.1.1.1:1"});
}

TEST_F(SourceFaults, FileThatGrowsWhileReadIsReadToItsNewEnd)
{
    write("a.txt", twoPieceText());
    bool ok = false;
    const auto found
        = harvested(path("a.txt"), ok, [&] { std::ofstream(path("a.txt"), std::ios::app) << "3.3.3.3:3\n"; });
    EXPECT_TRUE(ok);
    EXPECT_EQ(found, (std::vector<std::string> {"1.1.1.1:1", "2.2.2.2:2", "3.3.3.3:3"}));
}

TEST_F(SourceFaults, FileDeletedWhileReadIsReadWhole)
{
    // An open file stays readable after its name is gone.
    write("a.txt", twoPieceText());
    bool ok = false;
    const auto found = harvested(path("a.txt"), ok, [&] { fs::remove(path("a.txt")); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(found, (std::vector<std::string> {"1.1.1.1:1", "2.2.2.2:2"}));
}
#endif

#ifndef _WIN32
// On Windows, names that open devices are the layer's cases (WindowsPlatformTest).
TEST_F(SourceFaults, PipesAndDevicesNamedLikeSourcesNeverBlock)
{
    ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);
    const bool madeDevice = ::mknod(path("null.txt").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    fs::create_symlink("/dev/zero", m_root / "zero.txt");
    fs::create_symlink(m_root / "pipe.txt", m_root / "link.txt");
    EXPECT_TRUE(scan().empty());
    for (const char* name : {"pipe.txt", "null.txt", "zero.txt", "link.txt"}) {
        if (std::string(name) == "null.txt" && !madeDevice) {
            continue;
        }
        bool ok = true;
        EXPECT_TRUE(harvested(path(name), ok, [] {}).empty()) << name;
        EXPECT_FALSE(ok) << name;
    }
}
#endif

TEST_F(SourceFaults, SparseFileBeyondFourGibibytes)
{
    // The size test takes it; the text ends at the first NUL, which the hole supplies.
    write("big.txt", "1.2.3.4:80 ");
    std::error_code error;
    fs::resize_file(path("big.txt"), std::uintmax_t {5} << 30, error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(scan(), std::vector<std::string> {"big.txt"});
    bool ok = false;
    EXPECT_EQ(harvested(path("big.txt"), ok, [] {}), std::vector<std::string> {"1.2.3.4:80"});
    EXPECT_TRUE(ok);
}

// Windows' limit is MAX_PATH, which Wine does not keep: under Wine no path is too long.
#ifndef _WIN32
TEST_F(SourceFaults, PathLongerThanThePlatformAllowsIsSkipped)
{
    write("a.txt", "1.1.1.1:1 and more");
    // mkdir one level at a time relative to the last, so no call sees the whole path.
    const std::string name(200, 'd');
    int dir = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(::mkdirat(dir, name.c_str(), 0700), 0);
        const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(dir);
        ASSERT_GE(next, 0);
        dir = next;
    }
    const int deep = ::openat(dir, "deep.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(deep, 0);
    ASSERT_EQ(::write(deep, "2.2.2.2:2 and more", 18), 18);
    ::close(deep);
    ::close(dir);

    // The file at the bottom is out of reach; the scan gives what it can reach and ends.
    EXPECT_EQ(scan(), std::vector<std::string> {"a.txt"});
    // Clean up from the inside out, again without whole paths.
    const fs::path cwd = fs::current_path();
    ASSERT_EQ(::chdir(m_root.c_str()), 0);
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(::chdir(name.c_str()), 0);
    }
    ::unlink("deep.txt");
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(::chdir(".."), 0);
        ::rmdir(name.c_str());
    }
    fs::current_path(cwd);
}
#endif

TEST_F(SourceFaults, FoldersThatVanishDuringTheScanAreSkipped)
{
    for (int i = 0; i < 20; ++i) {
        write("keep/" + std::to_string(i) + ".txt", "1.1.1.1:1 and more");
    }
    std::atomic<bool> stop {false};
    std::thread churn([&] {
        // Folders appear and vanish, with files in them, while the scan lists the tree.
        for (int round = 0; !stop; ++round) {
            const fs::path folder = m_root / ("gone" + std::to_string(round % 7));
            std::error_code ignored;
            fs::create_directories(folder / "sub", ignored);
            std::ofstream(folder / "sub" / "x.txt") << "2.2.2.2:2 and more";
            fs::remove_all(folder, ignored);
        }
    });
    for (int scanRound = 0; scanRound < 200; ++scanRound) {
        const std::vector<std::string> files = scan();
        EXPECT_GE(files.size(), 20U);
    }
    stop = true;
    churn.join();
}

#ifndef _WIN32
// A tree deeper than the thread's stack would hold as one frame per folder: the walk holds its
// path on the heap. Run on a thread of a small stack, so that the depth a path can reach here
// shows it.
TEST_F(SourceFaults, DeepTreeDoesNotOverflowTheStack)
{
    constexpr int Depth = 1200;
    std::string relative;
    for (int level = 0; level < Depth; ++level) {
        relative += "d/";
        ASSERT_EQ(::mkdir(path(relative).c_str(), 0700), 0) << level;
    }
    write(relative + "deep.txt", "1.1.1.1:1 and more");
    write("top.txt", "2.2.2.2:2 and more");
    std::vector<std::string> files;
    std::function<void()> walk = [&] { files = scan(); };
    pthread_attr_t attributes;
    ASSERT_EQ(::pthread_attr_init(&attributes), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attributes, std::size_t {256} << 10), 0);
    pthread_t thread;
    const auto body = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(::pthread_create(&thread, &attributes, body, &walk), 0);
    ::pthread_join(thread, nullptr);
    ::pthread_attr_destroy(&attributes);
    EXPECT_EQ(files, (std::vector<std::string> {relative + "deep.txt", "top.txt"}));
}
#endif

// Wine keeps no access rules of Windows' own, so this stays POSIX alone.
#ifndef _WIN32
TEST_F(SourceFaults, FolderWithoutAccessIsSkippedForAnUnprivilegedUser)
{
    // Root is denied nothing, so the scan runs in a child that has dropped to an ordinary user.
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root to drop to the user nobody";
    }
    write("open/a.txt", "1.1.1.1:1 and more");
    write("closed/b.txt", "2.2.2.2:2 and more");
    write("z.txt", "3.3.3.3:3 and more");
    fs::permissions(m_root, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
        fs::permissions(entry.path(),
                        entry.is_directory() ? fs::perms::all : fs::perms::owner_read | fs::perms::others_read);
    }
    fs::permissions(m_root / "closed", fs::perms::owner_all);
    fs::permissions(m_root / "z.txt", fs::perms::owner_read);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            ::_exit(2);
        }
        std::vector<std::string> files;
        ScanFolder(m_root.string(), files);
        // The closed folder gives nothing; the unreadable file is listed, and its reading fails.
        const bool listed = files == std::vector<std::string> {path("open/a.txt"), path("z.txt")};
        std::vector<std::string> lines;
        const bool unreadable = !readSourceLines(path("z.txt"), lines);
        ::_exit(listed && unreadable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

} // namespace
