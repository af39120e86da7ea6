#include "results/ResultFile.h"

#include "tests/core/ProcessId.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/SystemError.h"

#include <windows.h>
#else
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace talvento {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The message a save fails with, or "" when it succeeds.
std::string saveError(const std::string& path, const Lines& lines)
{
    try {
        saveResultFile(path, lines);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// The system's texts for a folder that is not there and for a folder where a file should be (on
// Windows those of its messages, which differ between versions and Wine), and a path as a save's
// message shows it: in the system's separators.
#ifdef _WIN32
const std::string NoFolderText = platform::systemError(ERROR_PATH_NOT_FOUND).message();
const std::string FolderText = platform::systemError(ERROR_ACCESS_DENIED).message();
#else
const std::string NoFolderText = "No such file or directory";
const std::string FolderText = "Is a directory";
#endif

std::string shown(const std::string& path)
{
    return fs::path(path).make_preferred().string();
}

TEST(ResultFileBytesTest, EndsEveryLineInCrLf)
{
    EXPECT_EQ(resultFileBytes({}), "");
    EXPECT_EQ(resultFileBytes({"1.2.3.4:80"}), "1.2.3.4:80\r\n");
    const std::string two = resultFileBytes({"1.2.3.4:80", "5.6.7.8:3128"});
    EXPECT_EQ(two, "1.2.3.4:80\r\n5.6.7.8:3128\r\n");
    EXPECT_EQ(two.size(), 26u);
}

// A fresh folder, named after the test where Windows has no mkdtemp.
void makeTestFolder(fs::path& folder)
{
#ifdef _WIN32
    folder = fs::temp_directory_path()
        / ("talvento-save-" + std::to_string(test::processId()) + "-"
           + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
#else
    std::string pattern = (fs::temp_directory_path() / "talvento-save-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    folder = pattern;
#endif
}

// Each test gets a fresh folder of its own, removed afterwards.
class SaveFileTest : public testing::Test
{
protected:
    void SetUp() override { makeTestFolder(m_folder); }

    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST_F(SaveFileTest, WritesExactlyTheLines)
{
    const fs::path target = m_folder / "proxies.txt";
    ASSERT_EQ(saveError(target.string(), {"1.2.3.4:80", "5.6.7.8:3128"}), "");

    EXPECT_EQ(readFile(target), "1.2.3.4:80\r\n5.6.7.8:3128\r\n");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string> {"proxies.txt"});
#ifndef _WIN32
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status
    {
    };
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
#endif
}

TEST_F(SaveFileTest, ReplacesLongerFileAndKeepsItsPermissions)
{
    const fs::path target = m_folder / "proxies.txt";
    writeFile(target, std::string(4096, 'x'));
#ifndef _WIN32
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
#endif

    ASSERT_EQ(saveError(target.string(), {"1.2.3.4:80"}), "");

    EXPECT_EQ(readFile(target), "1.2.3.4:80\r\n");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string> {"proxies.txt"});
    // Windows keeps attributes instead, which WindowsPlatformTest tells.
#ifndef _WIN32
    struct stat status
    {
    };
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
#endif
}

#ifndef _WIN32
// MinGW's std::filesystem makes no links: on Windows, links made on the Linux side are in
// tests/core/wine_linux_links.sh.
TEST_F(SaveFileTest, WritesThroughSymlinks)
{
    fs::create_directory(m_folder / "real");
    writeFile(m_folder / "real" / "old.txt", "old");
    fs::create_symlink("real/old.txt", m_folder / "existing.txt");
    fs::create_symlink("real/new.txt", m_folder / "dangling.txt");

    for (const char* link : {"existing.txt", "dangling.txt"}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(saveError((m_folder / link).string(), {"1.2.3.4:80"}), "");
        EXPECT_TRUE(fs::is_symlink(m_folder / link));
        EXPECT_EQ(readFile(m_folder / link), "1.2.3.4:80\r\n");
    }
    EXPECT_EQ(namesIn(m_folder / "real"), (std::vector<std::string> {"new.txt", "old.txt"}));
}
#endif

TEST_F(SaveFileTest, ReportsWhyTheFileCannotBeCreated)
{
    fs::create_directory(m_folder / "folder");
    struct Case
    {
        const char* path;
        std::string cause;
    };
    const Case cases[] = {
        {"missing/proxies.txt", NoFolderText},
        {"folder", FolderText},
        {"folder/", FolderText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = (m_folder / c.path).string();
        EXPECT_EQ(saveError(path, {"1.2.3.4:80"}), "Cannot create file \"" + shown(path) + "\". " + c.cause);
        EXPECT_EQ(namesIn(m_folder), std::vector<std::string> {"folder"});
        EXPECT_TRUE(fs::is_empty(m_folder / "folder"));
    }
}

TEST_F(SaveFileTest, NamesRelativePathInFull)
{
    const fs::path previous = fs::current_path();
    fs::current_path(m_folder);
    const std::string error = saveError("missing/proxies.txt", {"1.2.3.4:80"});
    const fs::path here = fs::current_path();
    fs::current_path(previous);

    EXPECT_EQ(error, "Cannot create file \"" + shown((here / "missing/proxies.txt").string()) + "\". " + NoFolderText);
}

// File size limits, other users and mounts are POSIX alone; on Windows a write that fails part-way
// is made through the layer's seam (PlatformTest).
#ifndef _WIN32
Lines manyLines(std::size_t count)
{
    Lines lines;
    for (std::size_t k = 0; k < count; ++k) {
        lines.push_back("192.168." + std::to_string(k % 256) + "." + std::to_string(k / 256 % 256) + ":8080");
    }
    return lines;
}

// The size limit applies to the whole process, so the save runs in a child; ignoring SIGXFSZ
// turns the limit into a failing write instead of a killed process.
TEST_F(SaveFileTest, WriteFailingPartWayKeepsOldFile)
{
    const fs::path target = m_folder / "proxies.txt";
    const std::string old = "9.9.9.9:99\r\n";
    writeFile(target, old);

    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(saveError(target.string(), manyLines(2000)) == "Stream write error" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with \"Stream write error\"";

    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string> {"proxies.txt"});
}

// Root may write anywhere, so these saves run in a child that has dropped to the user nobody; the
// folder and the file belong to root. Returns the save's error ("" on success), or nothing when
// the test cannot drop privileges.
std::optional<std::string> saveErrorAsNobody(const fs::path& target, const Lines& lines, rlim_t fileSizeLimit = 0)
{
    const passwd* nobody = getpwnam("nobody");
    int channel[2];
    if (geteuid() != 0 || nobody == nullptr || pipe(channel) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
            _exit(2);
        }
        if (fileSizeLimit != 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit {fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const std::string error = saveError(target.string(), lines);
        _exit(write(channel[1], error.data(), error.size()) == static_cast<ssize_t>(error.size()) ? 0 : 3);
    }
    close(channel[1]);
    std::string error;
    char buffer[256];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        error.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the saving child failed, status " + std::to_string(status);
    }
    return error;
}

// Where the folder refuses a new file or the rename, the existing file is written in place; only a
// file that may not be written, or a new file in a folder that may not be written, is refused.
TEST_F(SaveFileTest, UnprivilegedSaveWritesInPlaceWhereItCannotReplace)
{
    const std::string old = "9.9.9.9:99\r\n";
    const std::string denied = "Permission denied";
    struct Case
    {
        const char* name;
        mode_t folderMode;
        bool existing;
        mode_t fileMode;
        // "" for a save that succeeds.
        std::string cause;
    };
    const Case cases[] = {
        {"folder not writable, file writable", 0755, true, 0666, ""},
        {"sticky folder, another user's writable file", 01777, true, 0666, ""},
        {"folder not writable, new file", 0755, false, 0, denied},
        {"writable folder, read-only file", 0777, true, 0644, denied},
    };
    fs::permissions(m_folder,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                        | fs::perms::others_exec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = m_folder / "box";
        fs::remove_all(folder);
        fs::create_directory(folder);
        const fs::path target = folder / "proxies.txt";
        if (c.existing) {
            writeFile(target, old);
            ASSERT_EQ(chmod(target.c_str(), c.fileMode), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);

        const std::optional<std::string> error = saveErrorAsNobody(target, {"1.2.3.4:80"});
        if (!error) {
            GTEST_SKIP() << "needs root to drop to the user nobody";
        }
        if (c.cause.empty()) {
            EXPECT_EQ(*error, "");
            EXPECT_EQ(readFile(target), "1.2.3.4:80\r\n");
            // Written in place: still root's file, with its mode.
            struct stat status
            {
            };
            ASSERT_EQ(stat(target.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, 0u);
            EXPECT_EQ(status.st_mode & 07777, c.fileMode);
        } else {
            EXPECT_EQ(*error, "Cannot create file \"" + target.string() + "\". " + c.cause);
            EXPECT_EQ(c.existing ? readFile(target) : "", c.existing ? old : "");
        }
        EXPECT_EQ(namesIn(folder), c.existing ? std::vector<std::string> {"proxies.txt"} : std::vector<std::string> {});
    }
}

TEST_F(SaveFileTest, InPlaceWriteFailingPartWayLeavesWhatWasWritten)
{
    fs::permissions(m_folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const fs::path target = m_folder / "proxies.txt";
    writeFile(target, "9.9.9.9:99\r\n");
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);

    const Lines lines = manyLines(2000);
    const std::optional<std::string> error = saveErrorAsNobody(target, lines, 8192);
    if (!error) {
        GTEST_SKIP() << "needs root to drop to the user nobody";
    }
    EXPECT_EQ(*error, "Stream write error");
    // The first 8 KiB of the new text, and nothing of the old.
    EXPECT_TRUE(readFile(target) == resultFileBytes(lines).substr(0, 8192));
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string> {"proxies.txt"});
}

// A tmpfs of its own gives a folder that is read-only or full even for root.
class MountedSaveTest : public SaveFileTest
{
protected:
    void SetUp() override
    {
        SaveFileTest::SetUp();
        m_mount = m_folder / "mnt";
        fs::create_directory(m_mount);
    }

    void TearDown() override
    {
        if (m_mounted) {
            umount2(m_mount.c_str(), MNT_DETACH);
        }
        SaveFileTest::TearDown();
    }

    // 0 or the errno of a refused mount.
    int mountTmpfs(const char* options)
    {
        if (mount("tmpfs", m_mount.c_str(), "tmpfs", 0, options) != 0) {
            return errno;
        }
        m_mounted = true;
        return 0;
    }

    fs::path m_mount;
    bool m_mounted = false;
};

TEST_F(MountedSaveTest, ReadOnlyFileSystemRefusesNewAndExistingFiles)
{
    if (const int error = mountTmpfs("size=64k"); error != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(error);
    }
    const fs::path existing = m_mount / "old.txt";
    writeFile(existing, "9.9.9.9:99\r\n");
    ASSERT_EQ(mount(nullptr, m_mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);

    for (const fs::path& target : {existing, m_mount / "new.txt"}) {
        SCOPED_TRACE(target.string());
        EXPECT_EQ(saveError(target.string(), {"1.2.3.4:80"}),
                  "Cannot create file \"" + target.string() + "\". Read-only file system");
    }
    EXPECT_EQ(readFile(existing), "9.9.9.9:99\r\n");
    EXPECT_EQ(namesIn(m_mount), std::vector<std::string> {"old.txt"});
}

TEST_F(MountedSaveTest, FullFileSystemKeepsOldFile)
{
    if (const int error = mountTmpfs("size=16k"); error != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(error);
    }
    const fs::path target = m_mount / "proxies.txt";
    const std::string old = "9.9.9.9:99\r\n";
    writeFile(target, old);

    EXPECT_EQ(saveError(target.string(), manyLines(2000)), "Stream write error");
    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(namesIn(m_mount), std::vector<std::string> {"proxies.txt"});
}
#endif

} // namespace
} // namespace talvento
