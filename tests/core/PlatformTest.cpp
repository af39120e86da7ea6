/*
 * Checks the platform layer against the real file system, memory and threads of the machine it
 * runs on. The tests that need files share a fixture that gives each of them its own folder; they
 * set it up with the standard library and then compare what the platform calls report. The save
 * tests pass a SaveFaults into saveFile, whose callbacks run in the middle of a save and can watch
 * it, change the disk under it or refuse a step. Those callbacks capture locals by reference, so
 * they must not be called once the locals are gone.
 */
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/GrowingArray.h"
#include "platform/Memory.h"
#include "platform/Path.h"
#include "platform/SafeSave.h"
#include "platform/SystemError.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace talvento::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care whether a file exists also check the folder's listing. Binary mode keeps "\r\n" as two
// bytes on Windows.
std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and the next line of a test can open, list or replace it. An existing file is truncated
    // first.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sorting makes the comparison independent of the order in which the system lists a folder; a test
// of the listing's own order has to look at the entries themselves.
std::vector<std::string> sortedNames(const std::vector<FolderEntry>& entries)
{
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) {
        names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The pointer leads into the given vector and holds until that vector changes or goes; null means
// that no entry has the name.
const FolderEntry* findEntry(const std::vector<FolderEntry>& entries, const std::string& name)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const FolderEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

// A fresh folder per test, removed afterwards.
class PlatformTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The random number keeps runs at the same time apart, and the test's name tells whose
        // folder it is if one is left behind.
        std::random_device seed;
        m_root = fs::temp_directory_path()
            / ("talvento-platform-" + std::to_string(seed()) + "-"
               + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_root);
    }
    void TearDown() override
    {
        // With an error code remove_all reports instead of throwing, so a folder that cannot be
        // removed does not fail a test that has passed.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    std::string path(const std::string& relative) const
    {
        // On Windows the slashes become backslashes, so that this text can be compared with the
        // paths inside error messages; elsewhere they stay as they are.
        return (m_root / fs::path(relative).make_preferred()).string();
    }

    // A path the save hands the system: on Windows in its \\?\ form, which the user never sees.
    static std::string plainPath(std::string path)
    {
        // The literal is four characters once its escapes are read, which is the count erased
        // below. A path without the prefix comes back unchanged.
        if (path.starts_with("\\\\?\\")) {
            path.erase(0, 4);
        }
        return path;
    }

    // Tests may empty and recreate this folder, but must leave its path alone, since TearDown
    // removes whatever it names.
    fs::path m_root;
    // What the saves of a test are told to fail.
    SaveFaults m_faults;
};

TEST_F(PlatformTest, ReadsAFileInPiecesAndAtOffsets)
{
    // The length is given because the text holds a zero byte: 16 characters, 2 for the line break,
    // 1 zero and 4 for "tail" make 23. Without it the string would end at the zero, after 18
    // bytes.
    const std::string bytes("0123456789abcdef\r\n\0tail", 23);
    writeBytes(m_root / "a.txt", bytes);

    Result<File> file = File::openDiskFile(path("a.txt"));
    ASSERT_TRUE(file) << file.error().message();
    const Result<FileStatus> status = file->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, FileKind::DiskFile);
    EXPECT_EQ(status->size, bytes.size());

    std::string read;
    // Five bytes do not divide 23, so the last piece is a short one: four full pieces would leave
    // 3 bytes. The loop takes whatever count it gets and ends at a read of zero bytes, which means
    // the end and is no error.
    char piece[5];
    for (;;) {
        const Result<std::size_t> got = file->read(piece, sizeof piece);
        ASSERT_TRUE(got) << got.error().message();
        if (*got == 0) {
            break;
        }
        read.append(piece, *got);
    }
    EXPECT_EQ(read, bytes);

    struct Case
    {
        std::uint64_t offset;
        std::size_t size;
        std::string expected;
    };
    // Offset 21 with 4 bytes wanted gives the 2 that are left, "il". Reading exactly at the end,
    // or far beyond what 32 bits can hold, succeeds with nothing. The cases run after the loop
    // above has read to the end, so an offset has to count from the file's start and not from
    // where reading stopped.
    const Case cases[] = {
        {10, 4, "abcd"},
        {0, 3, "012"},
        {bytes.size() - 2, 4, "il"},
        {bytes.size(), 4, ""},
        {std::uint64_t {1} << 40, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        char buffer[8] = {};
        const Result<std::size_t> got = file->readAt(buffer, c.size, c.offset);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(std::string(buffer, *got), c.expected);
    }
}

TEST_F(PlatformTest, FailedOpensCarryTheSystemsCause)
{
    fs::create_directory(m_root / "folder");
    // One name is missing in a folder that exists, the other lies in a folder that does not.
    // Windows has separate error codes for the two, and both must compare equal to the one
    // portable condition.
    for (const char* missing : {"missing.txt", "missing/a.txt"}) {
        SCOPED_TRACE(missing);
        const Result<File> file = File::openDiskFile(path(missing));
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
        const std::string cause = file.error().message();
        EXPECT_FALSE(cause.empty());
        // Windows ends its own message texts with a line break, which would split a sentence that
        // quotes the cause.
        EXPECT_EQ(cause.find_first_of("\r\n"), std::string::npos) << cause;
        EXPECT_FALSE(fileStatus(path(missing)));
    }
    // A folder is never read as a source (on Windows it does not even open for reading).
    EXPECT_FALSE(File::openDiskFile(path("folder")));
    // Asking for the status of a folder works although opening it as a source is refused, so a
    // caller can still learn what the path is.
    const Result<FileStatus> folder = fileStatus(path("folder"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, FileKind::Folder);
}

TEST_F(PlatformTest, IdentityTellsOneFileFromAnother)
{
    // Both files have the same bytes and the same size, so nothing but the identity can tell them
    // apart. The hard link below is a second name for the first file and must share its id.
    writeBytes(m_root / "a.txt", "aaaaaaaaaaaa");
    writeBytes(m_root / "b.txt", "aaaaaaaaaaaa");
    fs::create_hard_link(m_root / "a.txt", m_root / "same.txt");
    fs::create_directory(m_root / "sub");

    const Result<FileStatus> a = fileStatus(path("a.txt"));
    const Result<FileStatus> b = fileStatus(path("b.txt"));
    const Result<FileStatus> same = fileStatus(path("same.txt"));
    const Result<FileStatus> root = fileStatus(m_root.string());
    const Result<FileStatus> sub = fileStatus(path("sub"));
    ASSERT_TRUE(a && b && same && root && sub);
    EXPECT_EQ(a->id, same->id);
    EXPECT_NE(a->id, b->id);
    EXPECT_NE(root->id, sub->id);
    // The id taken from an open file must equal the one taken by path, even when the file was
    // opened under its other name.
    Result<File> opened = File::openForReading(path("same.txt"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status()->id, a->id);
}

// The cheap questions that the read-ahead asks give what the whole status gives.
TEST_F(PlatformTest, SizeAndKindAgreeWithTheStatus)
{
    writeBytes(m_root / "a.txt", "12345678901");
    writeBytes(m_root / "empty.txt", "");
    fs::create_directory(m_root / "sub");
#ifndef _WIN32
    fs::create_symlink("a.txt", m_root / "link.txt");
#endif
    // On Windows link.txt is not made, so its status fails and the loop passes over it. Elsewhere
    // the size compared is that of whatever the status describes, link or target, as long as both
    // calls agree.
    for (const char* name : {"a.txt", "empty.txt", "sub", "link.txt"}) {
        SCOPED_TRACE(name);
        const Result<FileStatus> status = fileStatus(path(name));
        if (!status) {
            continue;
        }
        const Result<std::uint64_t> size = fileSize(path(name));
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, status->size);
        // Folders are compared by size alone, because the kind is asked of an opened file.
        if (status->kind == FileKind::DiskFile) {
            const Result<File> file = File::openForReading(path(name));
            ASSERT_TRUE(file);
            const Result<FileKind> kind = file->kind();
            ASSERT_TRUE(kind);
            EXPECT_EQ(*kind, FileKind::DiskFile);
        }
    }
    // A fixed number beside the comparisons above, which would also hold if both calls were wrong
    // in the same way.
    EXPECT_EQ(*fileSize(path("a.txt")), 11u);
    const Result<std::uint64_t> missing = fileSize(path("missing.txt"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST_F(PlatformTest, ListsEveryEntryWithItsKindAndSize)
{
    writeBytes(m_root / "b.txt", "123");
    writeBytes(m_root / "a.txt", "12345678901");
    writeBytes(m_root / ".hidden.txt", "x");
    // A folder whose name ends like a file's shows that the kind comes from the system and not
    // from the name. The folder inside it must not turn up, since a listing goes one level deep.
    fs::create_directories(m_root / "old.txt" / "inner");

    std::vector<FolderEntry> entries;
    // listFolder returns its error, so a false result means success.
    ASSERT_FALSE(listFolder(m_root.string(), entries));
    EXPECT_EQ(sortedNames(entries), (std::vector<std::string> {".hidden.txt", "a.txt", "b.txt", "old.txt"}));
    const FolderEntry* a = findEntry(entries, "a.txt");
    const FolderEntry* b = findEntry(entries, "b.txt");
    const FolderEntry* folder = findEntry(entries, "old.txt");
    ASSERT_TRUE(a && b && folder);
    EXPECT_EQ(a->size, 11u);
    EXPECT_EQ(b->size, 3u);
    EXPECT_FALSE(a->isFolder || a->isLink);
    EXPECT_TRUE(folder->isFolder);
    EXPECT_FALSE(folder->isLink);
    // A folder's id in the listing is its status's but for the volume, so that a folder met by its
    // name and again through a link is entered once.
    const Result<FileStatus> status = fileStatus(path("old.txt"));
    ASSERT_TRUE(status);
#ifdef _WIN32
    // The entry is compared only after the volume is copied in from the status, as the listing
    // leaves that part to be filled in by its reader.
    FileId listed = folder->id;
    listed.volume = status->id.volume;
    EXPECT_TRUE(listed.known());
    EXPECT_EQ(listed, status->id);
#else
    EXPECT_FALSE(folder->id.known());
#endif
#ifndef _WIN32
    // On Linux the order of the names' bytes, whatever the system's.
    EXPECT_EQ(entries.front().name, ".hidden.txt");
    // Taken from the entries as they were listed, without sortedNames: the byte of "." is below
    // that of "a", and "o" comes last.
    EXPECT_EQ(entries.back().name, "old.txt");
#endif
}

TEST_F(PlatformTest, FolderThatCannotBeListedAddsNothing)
{
    writeBytes(m_root / "file.txt", "12345678901");
    for (const char* name : {"missing", "file.txt"}) {
        SCOPED_TRACE(name);
        // Starting with one entry shows both that a failed listing adds nothing and that it does
        // not clear what the caller had already gathered.
        std::vector<FolderEntry> entries(1);
        EXPECT_TRUE(listFolder(path(name), entries));
        EXPECT_EQ(entries.size(), 1u);
    }
}

#ifndef _WIN32
TEST_F(PlatformTest, LinksAreListedAsWhatTheyLeadTo)
{
    writeBytes(m_root / "real.txt", "12345678901");
    fs::create_directory(m_root / "sub");
    fs::create_symlink("real.txt", m_root / "file-link.txt");
    // The link's target is relative to the folder it stands in, so "up" inside sub leads to the
    // test's root and closes a loop.
    fs::create_directory_symlink("..", m_root / "sub" / "up");
    fs::create_symlink("nowhere.txt", m_root / "dangling.txt");

    std::vector<FolderEntry> entries;
    ASSERT_FALSE(listFolder(m_root.string(), entries));
    // The dangling link is left out without making the listing fail, as there is nothing behind it
    // to describe.
    EXPECT_EQ(sortedNames(entries), (std::vector<std::string> {"file-link.txt", "real.txt", "sub"}));
    const FolderEntry* fileLink = findEntry(entries, "file-link.txt");
    ASSERT_NE(fileLink, nullptr);
    EXPECT_TRUE(fileLink->isLink);
    EXPECT_FALSE(fileLink->isFolder);
    // This is the size of the target. The link itself holds the 8 characters of "real.txt", which
    // a status of the link would have given.
    EXPECT_EQ(fileLink->size, 11u);

    std::vector<FolderEntry> inSub;
    ASSERT_FALSE(listFolder(path("sub"), inSub));
    ASSERT_EQ(inSub.size(), 1u);
    EXPECT_TRUE(inSub[0].isFolder && inSub[0].isLink);
    // A link back to an ancestor is that ancestor, for the loop rule.
    EXPECT_EQ(fileStatus(path("sub/up"))->id, fileStatus(m_root.string())->id);
}

TEST_F(PlatformTest, StreamsOpenWithoutWaiting)
{
    const std::string fifo = path("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No writer: an open that waited would hang here.
    const Result<File> open = File::openForReading(fifo);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->status()->kind, FileKind::Stream);
    // The same pipe is refused here: openForReading takes a stream, while openDiskFile accepts
    // regular files only and gives an error of the platform's own instead of a system code.
    const Result<File> source = File::openDiskFile(fifo);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error(), PlatformError::NotADiskFile);
    EXPECT_EQ(source.error().message(), "not a regular file");
}
#endif

TEST(PathTest, JoinsAndSplitsAsTheSystemWritesPaths)
{
    struct Case
    {
        const char* folder;
        const char* name;
        const char* joined;
    };
#ifdef _WIN32
    // Below a drive root the separator is doubled, and used so.
    const Case cases[] = {{"C:\\", "a.txt", "C:\\\\a.txt"}, {"C:\\data", "a.txt", "C:\\data\\a.txt"}};
    EXPECT_EQ(fileNamePart("C:\\data\\x.txt"), "x.txt");
    EXPECT_EQ(fileNamePart("C:x.txt"), "x.txt");
    EXPECT_EQ(fileNamePart("data/x.txt"), "x.txt");
#else
    // A separator is added even if the folder already ends in one, so "data/" and "a" give
    // "data//a". The lone root "/" is the exception and is not doubled.
    const Case cases[] = {{"/", "a.txt", "/a.txt"}, {"/data", "a.txt", "/data/a.txt"}, {"data/", "a", "data//a"}};
    EXPECT_EQ(fileNamePart("/data/x.txt"), "x.txt");
    // On Linux a backslash and a colon are ordinary characters of a name, so the whole text is the
    // name; on Windows both of them end the part before it.
    EXPECT_EQ(fileNamePart("a\\b:c.txt"), "a\\b:c.txt");
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(childPath(c.folder, c.name), c.joined);
    }
    EXPECT_EQ(fileNamePart("x.txt"), "x.txt");
}

TEST(MemoryTest, GivesZeroedBlocksOfEverySize)
{
    constexpr std::size_t HugePage = std::size_t {2} << 20;
    // One small block, one 8 bytes short of 2 MiB, one of exactly 2 MiB and one that ends 8 bytes
    // into a sixth such page, to try both sides of the limit from which blocks are aligned to
    // whole huge pages.
    for (const std::size_t bytes : {std::size_t {64}, HugePage - 8, HugePage, 5 * HugePage + 8}) {
        SCOPED_TRACE(bytes);
        // The second round may be handed the memory that the first one filled with 0xA5 and freed,
        // and it must be zero again.
        for (int round = 0; round < 2; ++round) {
            auto* memory = static_cast<unsigned char*>(allocateZeroed(bytes));
            ASSERT_NE(memory, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 16, 0u);
#ifndef _WIN32
            if (bytes >= HugePage) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % HugePage, 0u);
            }
#endif
            std::size_t nonZero = 0;
            // A step of 61 bytes shares no factor with the page size, so the samples fall at
            // changing places within the pages while large blocks are still checked quickly. The
            // last byte is looked at separately because the steps can miss it.
            for (std::size_t at = 0; at < bytes; at += 61) {
                nonZero += memory[at] != 0 ? 1 : 0;
            }
            EXPECT_EQ(nonZero, 0u);
            EXPECT_EQ(memory[bytes - 1], 0);
            // Every byte is the caller's, to the last.
            std::fill(memory, memory + bytes, 0xA5);
            // The size must be the one that was allocated; it is passed back because freeing takes
            // it as an argument.
            freeZeroed(memory, bytes);
        }
    }
}

#ifndef _WIN32
// Blocks of sizes that are no whole number of pages give back all of their address space.
TEST(MemoryTest, GivesBackAllTheSpaceItMapped)
{
    // Reads the process's virtual size in kB. "VmSize:" is 7 characters long, and stol skips the
    // blanks after it and stops before the unit. Without such a line the result is -1.
    const auto mappedKb = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmSize:", 0) == 0) {
                return std::stol(line.substr(7));
            }
        }
        return -1L;
    };
    const long before = mappedKb();
    for (int round = 0; round < 20; ++round) {
        // Each round asks for one 4096-byte page more than the last, and the extra 8 bytes keep
        // the size off a page boundary. Space lost to rounding would therefore add up over 20
        // rounds.
        const std::size_t bytes = (std::size_t {5} << 20) + 8 + 4096 * static_cast<std::size_t>(round);
        freeZeroed(allocateZeroed(bytes), bytes);
        // The reservation ends with each turn of the loop, so it too has to be given back before
        // the final count.
        const ReservedMemory reserved(bytes);
    }
    EXPECT_EQ(mappedKb(), before);
}
#endif

// The array keeps every value through its growth: in place within its room, which must hold a
// big buffer without a move, and copied once into a bigger room past it.
TEST(MemoryTest, GrowingArrayKeepsItsValuesAndMovesOnlyPastItsRoom)
{
    struct Case
    {
        std::size_t firstRoom;
        std::size_t values;
        bool moves;
    };
    // The first case starts with far less room than its values need and has to move. In the
    // second, 12 Mi values of 8 bytes take 96 MiB, which fits within a first room of 2^30, so the
    // buffer must stay where it is.
    for (const Case c : {Case {4096, 100000, true}, Case {std::size_t {1} << 30, std::size_t {12} << 20, false}}) {
        SCOPED_TRACE(c.firstRoom);
        GrowingArray<std::uint64_t> array(c.firstRoom);
        EXPECT_TRUE(array.empty());
        array.push_back(7);
        // Taken after the first value is in, so that a later difference means that values already
        // stored were moved.
        const std::uint64_t* const first = array.data();
        std::vector<std::uint64_t> block(1000);
        std::uint64_t next = 8;
        while (array.size() < c.values) {
            // Mixes both ways of adding. From size 3 a block of 1000 leads to 1003, two single
            // values lead to 1005, which divides by 3 again, and the next block follows. The final
            // size can pass the wanted one by part of a block.
            if (array.size() % 3 == 0) {
                std::generate(block.begin(), block.end(), [&next] { return next++; });
                array.append(block.data(), block.size());
            } else {
                array.push_back(next++);
            }
        }
        EXPECT_EQ(array.data() != first, c.moves);
        std::size_t wrong = 0;
        for (std::size_t at = 0; at < array.size(); ++at) {
            // The first value is 7 and each later one is one more, so index 0 holds 7 and index 8
            // holds 15. Mismatches are counted and checked once, as an expectation for each of
            // millions of values would be slow.
            wrong += array[at] != at + 7 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
        array.truncate(10);
        array.pop_back();
        ASSERT_EQ(array.size(), 9u);
        EXPECT_EQ(array.back(), 15u);
        // The value pushed comes from the array itself and must arrive intact.
        array.push_back(array.back());
        EXPECT_EQ(std::vector<std::uint64_t>(array.begin(), array.end()),
                  (std::vector<std::uint64_t> {7, 8, 9, 10, 11, 12, 13, 14, 15, 15}));
    }
}

TEST(ThreadTest, RunsOneStepBelowNormal)
{
    int priority = 0;
    int normal = 0;
    // The priority is lowered on a thread of its own, so that the rest of the tests keep theirs.
    // The join makes both numbers ready before they are compared.
    std::thread([&] {
        runBelowNormalPriority();
#ifdef _WIN32
        normal = THREAD_PRIORITY_BELOW_NORMAL;
        priority = ::GetThreadPriority(::GetCurrentThread());
#else
        // A higher nice value is a lower priority, so one step below normal is the process's value
        // plus 1. Linux keeps the value per thread, and a thread id passed with PRIO_PROCESS asks
        // about that one thread.
        normal = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())) + 1;
        priority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
#endif
    }).join();
    EXPECT_EQ(priority, normal);
}

// The save's error when a write fails, made through the seam where no disk can be filled.
TEST_F(PlatformTest, SaveWhoseWriteFailsLeavesTheOldFileAlone)
{
    const std::string old = "9.9.9.9:99\r\n";
    writeBytes(m_root / "old.txt", old);
    // The first name has a file to lose and the second has none, yet the folder must look the same
    // after both: the old file untouched, no new.txt and no temporary file.
    for (const char* name : {"old.txt", "new.txt"}) {
        SCOPED_TRACE(name);
        m_faults.failWrite = [](std::uint64_t) { return true; };
        try {
            saveFile(path(name), std::string(100000, 'x'), false, m_faults);
            // This records the failure without leaving the test, so the checks on the folder and
            // the other name still run.
            ADD_FAILURE() << "the save did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Stream write error");
        }
        std::vector<FolderEntry> entries;
        ASSERT_FALSE(listFolder(m_root.string(), entries));
        EXPECT_EQ(sortedNames(entries), std::vector<std::string> {"old.txt"});
        EXPECT_EQ(readBytes(m_root / "old.txt"), old);
    }
}

TEST_F(PlatformTest, SaveWritesANewFileBesideTheTargetThenPutsItInPlace)
{
    // The old content is much longer than the 26 new bytes, so a target overwritten without being
    // cut would show its old tail.
    writeBytes(m_root / "proxies.txt", std::string(5000, 'o'));
    const std::string bytes = "1.2.3.4:80\r\n5.6.7.8:3128\r\n";
    std::vector<std::string> whileWritten;
    // Returning false lets the write go on; the callback is used here just to list the folder
    // while the new content is being written.
    m_faults.failWrite = [&](std::uint64_t) {
        std::vector<FolderEntry> entries;
        listFolder(m_root.string(), entries);
        whileWritten = sortedNames(entries);
        return false;
    };
    saveFile(path("proxies.txt"), bytes, false, m_faults);

    ASSERT_EQ(whileWritten.size(), 2u);
    // The prefix is a dot, the 11 characters of the target's name and another dot, 13 in all. A
    // dot sorts before "p", which puts the temporary file first.
    EXPECT_EQ(whileWritten[0].substr(0, 13), ".proxies.txt.");
    EXPECT_EQ(whileWritten[1], "proxies.txt");
    EXPECT_EQ(readBytes(m_root / "proxies.txt"), bytes);
    std::vector<FolderEntry> entries;
    ASSERT_FALSE(listFolder(m_root.string(), entries));
    EXPECT_EQ(sortedNames(entries), std::vector<std::string> {"proxies.txt"});
}

TEST_F(PlatformTest, SaveThatCannotCreateTheFileNamesItAndTheCause)
{
    // The parent folder is missing and the save must not make it, which the check for an empty
    // root at the end confirms.
    const std::string target = path("missing/proxies.txt");
    try {
        saveFile(target, "1.2.3.4:80\r\n");
        FAIL() << "the save did not fail";
    } catch (const std::runtime_error& error) {
        const std::string prefix = "Cannot create file \"" + target + "\". ";
        const std::string message = error.what();
        ASSERT_EQ(message.substr(0, prefix.size()), prefix);
        const std::string cause = message.substr(prefix.size());
        EXPECT_FALSE(cause.empty());
        EXPECT_EQ(cause.find_first_of("\r\n"), std::string::npos);
#ifndef _WIN32
        EXPECT_EQ(cause, "No such file or directory");
#endif
    }
    EXPECT_TRUE(fs::is_empty(m_root));
}

// A refusal that no save waits out: a rename to another disk.
#ifdef _WIN32
constexpr int Refused = ERROR_NOT_SAME_DEVICE;
#else
constexpr int Refused = EXDEV;
#endif

// Every way a replacing can fail, made through the seam: what the system did before it failed,
// then which later steps fail too. None may leave the folder without the old or the new content.
TEST_F(PlatformTest, SaveThatCannotReplaceKeepsTheOldOrTheNewContent)
{
    const std::string old = "9.9.9.9:99\r\n";
    const std::string bytes = "1.2.3.4:80\r\n";
    // What the callback does to the disk before it reports the replacing as refused, since a
    // failed replace may have done part of its work.
    enum class Before
    {
        Nothing,
        MovedAside,
        Removed,
    };
    struct Case
    {
        const char* name;
        Before before;
        // The steps that report failure; a step that is asked about and not listed here really
        // takes place.
        std::vector<SaveStep> refused;
        // The content at the target's name afterwards, and what the error says, if any.
        std::string content;
        std::string error;
        // The other file left, and what it holds.
        std::string keptName;
        std::string kept;
    };
    // The text is asked of the system, so that the expected messages hold in whatever language it
    // answers.
    const std::string cause = systemError(Refused).message();
    const std::string cannot = "Cannot create file \"" + path("proxies.txt") + "\". " + cause;
    // A second sentence follows the cause in some messages. Its full stop is added only where the
    // system's text does not already end in one.
    const std::string dot = cause.ends_with('.') ? "" : ".";
    // Take "moved aside, cannot be put back": the old file goes to the backup name, moving the new
    // one in is refused, and so is restoring the old one. The target's name is then empty, and the
    // error must lead the user to the ".old" file with the old content.
    const Case cases[] = {
        {"refused, written in place", Before::Nothing, {SaveStep::Replace}, bytes, "", "", ""},
        {"refused, in place too", Before::Nothing, {SaveStep::Replace, SaveStep::InPlace}, old, cannot, "", ""},
        {"moved aside, new file moved in", Before::MovedAside, {SaveStep::Replace}, bytes, "", "", ""},
        {"moved aside, put back, written in place",
         Before::MovedAside,
         {SaveStep::Replace, SaveStep::Move},
         bytes,
         "",
         "",
         ""},
        {"moved aside, put back, in place refused",
         Before::MovedAside,
         {SaveStep::Replace, SaveStep::Move, SaveStep::InPlace},
         old,
         cannot,
         "",
         ""},
        {"moved aside, cannot be put back",
         Before::MovedAside,
         {SaveStep::Replace, SaveStep::Move, SaveStep::Restore},
         "",
         cannot + dot + " The previous file is kept as ",
         ".old",
         old},
        {"removed, new file moved in", Before::Removed, {SaveStep::Replace}, bytes, "", "", ""},
        {"removed, new file cannot be moved in",
         Before::Removed,
         {SaveStep::Replace, SaveStep::Move},
         "",
         cannot + dot + " The new file is kept as ",
         ".tmp",
         bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases end with different files in the folder, so each starts from a fresh one that holds
        // just the old target.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        writeBytes(m_root / "proxies.txt", old);
        std::vector<SaveStep> asked;
        m_faults.failStep = [&](const SaveFaults::Call& call) {
            asked.push_back(call.step);
            if (call.step == SaveStep::Replace) {
                EXPECT_EQ(plainPath(call.target), path("proxies.txt"));
                EXPECT_EQ(fs::path(plainPath(call.backup)).parent_path(), m_root);
                // By the time the replacing is asked for, the new file must be complete, because
                // nothing writes to it afterwards when it goes through.
                EXPECT_EQ(readBytes(call.replacement), bytes);
                if (c.before == Before::MovedAside) {
                    fs::rename(call.target, call.backup);
                } else if (c.before == Before::Removed) {
                    fs::remove(call.target);
                }
            }
            // Zero lets the step go ahead; any other number is taken as the system's error code
            // for it.
            return std::find(c.refused.begin(), c.refused.end(), call.step) != c.refused.end() ? Refused : 0;
        };
        std::string error;
        try {
            saveFile(path("proxies.txt"), bytes, false, m_faults);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // The callback refers to this turn's case and list, so it is dropped before they go out of
        // scope.
        m_faults.failStep = nullptr;

        // Only the start is compared, because a kept file's random name follows it. An empty
        // expectation matches any start, so the next line also requires that there was an error
        // exactly where one is expected.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(error.empty(), c.error.empty()) << error;
        std::vector<FolderEntry> entries;
        ASSERT_FALSE(listFolder(m_root.string(), entries));
        const std::vector<std::string> names = sortedNames(entries);
        if (c.keptName.empty()) {
            EXPECT_EQ(names, std::vector<std::string> {"proxies.txt"});
            EXPECT_EQ(readBytes(m_root / "proxies.txt"), c.content);
        } else {
            // The target's name is free; the one file left is named in the error.
            ASSERT_EQ(names.size(), 1u);
            EXPECT_TRUE(names[0].starts_with(".proxies.txt.") && names[0].ends_with(c.keptName)) << names[0];
            EXPECT_EQ(readBytes(m_root / names[0]), c.kept);
            EXPECT_EQ(error, c.error + "\"" + path(names[0]) + "\".");
        }
        // This error cannot pass by waiting, so the replacing must be tried once and not repeated.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), SaveStep::Replace), 1);
    }
}

// A new file goes in place by a move; where that is refused it is written in place.
TEST_F(PlatformTest, SaveOfANewFileWhoseMoveIsRefusedWritesInPlace)
{
    std::vector<SaveStep> asked;
    m_faults.failStep = [&](const SaveFaults::Call& call) {
        asked.push_back(call.step);
        return call.step == SaveStep::Move ? Refused : 0;
    };
    saveFile(path("new.txt"), "1.2.3.4:80\r\n", false, m_faults);
    // Replace is missing from the order because there is no earlier file to replace.
    EXPECT_EQ(asked, (std::vector<SaveStep> {SaveStep::Create, SaveStep::Move, SaveStep::InPlace}));
    EXPECT_EQ(readBytes(m_root / "new.txt"), "1.2.3.4:80\r\n");
    std::vector<FolderEntry> entries;
    ASSERT_FALSE(listFolder(m_root.string(), entries));
    EXPECT_EQ(sortedNames(entries), std::vector<std::string> {"new.txt"});
}

} // namespace
} // namespace talvento::platform
