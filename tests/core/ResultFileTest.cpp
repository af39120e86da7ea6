#include "results/ResultFile.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

Lines manyLines(std::size_t count)
{
    Lines lines;
    for (std::size_t k = 0; k < count; ++k) {
        lines.push_back("192.168." + std::to_string(k % 256) + "." + std::to_string(k / 256 % 256) + ":8080");
    }
    return lines;
}

TEST(ResultFileBytesTest, EndsEveryLineInCrLf)
{
    EXPECT_EQ(resultFileBytes({}), "");
    EXPECT_EQ(resultFileBytes({"1.2.3.4:80"}), "1.2.3.4:80\r\n");
    const std::string two = resultFileBytes({"1.2.3.4:80", "5.6.7.8:3128"});
    EXPECT_EQ(two, "1.2.3.4:80\r\n5.6.7.8:3128\r\n");
    EXPECT_EQ(two.size(), 26u);
}

// Each test gets a fresh folder of its own, removed afterwards.
class SaveFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "talvento-save-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_folder = pattern;
    }

    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST_F(SaveFileTest, WritesExactlyTheLines)
{
    const fs::path target = m_folder / "proxies.txt";
    ASSERT_EQ(saveError(target.string(), {"1.2.3.4:80", "5.6.7.8:3128"}), "");

    EXPECT_EQ(readFile(target), "1.2.3.4:80\r\n5.6.7.8:3128\r\n");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string> {"proxies.txt"});
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status
    {
    };
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST_F(SaveFileTest, ReplacesLongerFileAndKeepsItsPermissions)
{
    const fs::path target = m_folder / "proxies.txt";
    writeFile(target, std::string(4096, 'x'));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);

    ASSERT_EQ(saveError(target.string(), {"1.2.3.4:80"}), "");

    EXPECT_EQ(readFile(target), "1.2.3.4:80\r\n");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string> {"proxies.txt"});
    struct stat status
    {
    };
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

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

TEST_F(SaveFileTest, ReportsWhyTheFileCannotBeCreated)
{
    fs::create_directory(m_folder / "folder");
    struct Case
    {
        const char* path;
        const char* cause;
    };
    const Case cases[] = {
        {"missing/proxies.txt", "No such file or directory"},
        {"folder", "Is a directory"},
        {"folder/", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = (m_folder / c.path).string();
        EXPECT_EQ(saveError(path, {"1.2.3.4:80"}), "Cannot create file \"" + path + "\". " + c.cause);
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

    EXPECT_EQ(error,
              "Cannot create file \"" + (here / "missing/proxies.txt").string() + "\". No such file or directory");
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

} // namespace
} // namespace talvento
