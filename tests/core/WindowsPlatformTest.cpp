// The Windows layer's own fault cases, as Wine (run as root) shows them: share modes between
// processes, names that open devices, attributes, and the console's text and bytes.

#include "platform/Clipboard.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Lock.h"
#include "platform/Path.h"
#include "platform/SafeSave.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <windows.h>

namespace talvento::platform {
namespace {

// The first call, given no buffer, only returns how many bytes the text needs, and the second
// fills a string of just that size. The length is passed instead of -1, so no terminating NUL is
// counted or written. An empty view gives length 0 and so an empty string.
std::string utf8(std::wstring_view text)
{
    const int length
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// Lower-case digits without a prefix, as holdArguments puts them on the helper's command line:
// GENERIC_READ gives "80000000". A DWORD needs at most 8 digits and the terminator, well within
// the 16 characters.
std::wstring hex(DWORD value)
{
    wchar_t text[16];
    swprintf(text, 16, L"%lx", value);
    return text;
}

// Every file below path, whatever its attributes or name (con.txt too), and path itself.
void removeTree(const std::wstring& path)
{
    // The prefix goes on at each call to the system and never into path itself, so the recursion
    // and the joins below work on plain paths and cannot prefix one twice.
    const std::wstring literal = L"\\\\?\\" + path;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((literal + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring child = path + L"\\" + name;
            // A folder that is a reparse point is a link: going into it would empty whatever it
            // leads to, outside this tree. It takes the other branch, where only the link is
            // removed.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                removeTree(child);
            } else {
                // DeleteFileW refuses a read-only file, so the attributes are cleared first. Then
                // both removals are tried: the first takes files, the second takes links to
                // folders, and the one that does not fit simply fails.
                SetFileAttributesW((L"\\\\?\\" + child).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW((L"\\\\?\\" + child).c_str());
                RemoveDirectoryW((L"\\\\?\\" + child).c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    // By now the folder should be empty, as RemoveDirectoryW needs it to be. This also runs when
    // the search could not start, so a path that does not exist passes through without harm.
    SetFileAttributesW(literal.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(literal.c_str());
}

// Makes a file by its literal name (\\?\ keeps con.txt from meaning the console).
void makeFile(const std::wstring& path, std::string_view bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    // Share mode 0 means this open fails while another handle with read, write or delete access is
    // open on the file, so a test has to let its holders go before it makes the same file again.
    const HANDLE file
        = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    // ASSERT leaves only this helper, not the test that called it: the failure is recorded and the
    // test goes on without the file.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string readWhole(const std::wstring& path)
{
    // Sharing everything keeps this check from being refused only because some other handle may
    // read, write or delete the file.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<cannot open: " + std::to_string(GetLastError()) + ">";
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

// listFolder gives back an error that tests false on success. The names are sorted by their bytes,
// so tests can compare whole lists whatever order the system lists in; "aux" comes before
// "aux.csv", and that before "aux.d".
std::vector<std::string> namesIn(const std::wstring& folder)
{
    std::vector<FolderEntry> entries;
    EXPECT_FALSE(listFolder(utf8(folder), entries));
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) {
        names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The message a save fails with, or "" when it succeeds.
std::string saveError(const std::wstring& path, std::string_view bytes, const SaveFaults& faults = {})
{
    // saveFile reports failure by throwing, and its message is what the tests compare. An
    // exception that is not a runtime_error passes through and fails the test.
    try {
        saveFile(utf8(path), bytes, false, faults);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// platform-helper (beside this program) in a process of its own, its standard streams on pipes.
class Helper
{
public:
    // input, when given, is its standard input in place of a pipe of the test's.
    explicit Helper(const std::wstring& arguments, const std::wstring& folder = {}, HANDLE input = nullptr)
    {
        // The helper is looked up by this program's own folder, not the current one:
        // C:\b\tests.exe gives C:\b\platform-helper.exe. The quotes keep a folder with spaces in
        // its name one argument.
        wchar_t self[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring program(self, length);
        program = program.substr(0, program.find_last_of(L'\\') + 1) + L"platform-helper.exe";
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;

        // With bInheritHandle set, both ends of each pipe made below can be inherited, which the
        // child's three ends need to be. The test's own ends are taken out again just after.
        SECURITY_ATTRIBUTES inherit {sizeof inherit, nullptr, TRUE};
        HANDLE childInput = nullptr;
        HANDLE childOutput = nullptr;
        HANDLE childError = nullptr;
        if (input != nullptr) {
            childInput = input;
        } else {
            CreatePipe(&childInput, &m_input, &inherit, 0);
        }
        CreatePipe(&m_output, &childOutput, &inherit, 0);
        CreatePipe(&m_error, &childError, &inherit, 0);
        // Were the child to inherit the test's ends, it would hold the writing end of its own
        // input and never see that input end, and closing m_output here would not break the pipe
        // for it. m_input is null when the caller supplied the input.
        for (const HANDLE own : {m_input, m_output, m_error}) {
            if (own != nullptr) {
                SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
            }
        }
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = childError;
        PROCESS_INFORMATION process {};
        // CreateProcessW may write into the command line, hence the string's own buffer and not a
        // constant. Inheritance must be TRUE for the three standard handles to reach the child. An
        // empty folder leaves the child in the test's current folder.
        const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        EXPECT_TRUE(started) << GetLastError();
        // The test's copies of the child's ends are closed so that reads of output and error end
        // once the child exits; while one writing end stayed open here, readAll would wait for
        // ever. An input handed in by the caller stays the caller's to close.
        if (input == nullptr) {
            CloseHandle(childInput);
        }
        CloseHandle(childOutput);
        CloseHandle(childError);
        if (started) {
            CloseHandle(process.hThread);
            m_process = process.hProcess;
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    // Closing its input tells the child that nothing more comes, and closing its output makes a
    // blocked write fail, so it can end by itself. After ten seconds it is ended by force, which
    // keeps one stuck child from hanging the whole run. The error pipe stays open until the child
    // is gone.
    ~Helper()
    {
        closeInput();
        closeOutput();
        if (m_process != nullptr) {
            if (WaitForSingleObject(m_process, 10000) != WAIT_OBJECT_0) {
                TerminateProcess(m_process, 1);
            }
            CloseHandle(m_process);
        }
        CloseHandle(m_error);
    }

    // Its next line of output, without the line break.
    std::string readLine()
    {
        // Reading one byte at a time takes nothing past the line break, so the rest is still there
        // for a later readLine or readOutput. It blocks until a line or the end of the pipe comes;
        // at the end it returns what it has, perhaps nothing.
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(m_output, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    std::string readOutput() { return readAll(m_output); }
    std::string readError() { return readAll(m_error); }

    void write(std::string_view bytes)
    {
        DWORD written = 0;
        WriteFile(m_input, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    // Safe to call more than once, as the handle becomes null after the first close; the
    // destructor calls it again after finish or a test's own call. For a child whose input came
    // from the caller it does nothing.
    void closeInput() { closeHandle(m_input); }
    void closeOutput() { closeHandle(m_output); }

    // Lets it go on to its end and waits for it.
    void finish()
    {
        // The end of its input is the child's signal to stop. The process handle stays open, so
        // the destructor can wait on it again and then returns from that wait at once.
        closeInput();
        if (m_process != nullptr) {
            WaitForSingleObject(m_process, 10000);
        }
    }

private:
    // Reads until the pipe has no writer left, so it returns only after the child has closed that
    // stream or exited. A child that waits for the end of its input needs closeInput first.
    static std::string readAll(HANDLE pipe)
    {
        std::string bytes;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            bytes.append(buffer, got);
        }
        return bytes;
    }
    static void closeHandle(HANDLE& handle)
    {
        if (handle != nullptr) {
            CloseHandle(handle);
            handle = nullptr;
        }
    }

    // Null when the process could not be started; finish and the destructor then skip their waits.
    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    HANDLE m_error = nullptr;
};

// The path is quoted because it may hold spaces. Reading while sharing reads and writes gives:
// hold "C:\t\a.txt" 80000000 3. The helper answers "held", or "refused" and the error number, on
// its first line of output.
std::wstring holdArguments(const std::wstring& path, DWORD access, DWORD share)
{
    return L"hold \"" + path + L"\" " + hex(access) + L" " + hex(share);
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A fresh folder per test, removed afterwards whatever its files' attributes and names.
class WindowsPlatformTest : public testing::Test
{
protected:
    // The random number keeps runs at the same time apart, and CreateDirectoryW fails on a folder
    // that already exists, so a test never starts on another's leftovers. GetTempPathW ends its
    // path with a backslash, so none is added. Test names are plain identifiers, so they can be
    // widened character by character.
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::random_device seed;
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        m_root
            = temp + (L"talvento-windows-" + std::to_wstring(seed()) + L"-" + std::wstring(test.begin(), test.end()));
        ASSERT_TRUE(CreateDirectoryW(m_root.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override { removeTree(m_root); }

    std::wstring path(const std::wstring& name) const { return m_root + L"\\" + name; }

    std::wstring m_root;
    // What the saves of a test are told to fail.
    SaveFaults m_faults;
};

// Windows checks sharing both ways: an open must be allowed by the handles already there, and must
// itself share what those handles do. What decides here is the access the holder has, not what it
// shares: a holder that writes is refused even when it shares everything, while one that only
// reads is accepted even when it would let others write.
TEST_F(WindowsPlatformTest, FileThatAnotherProgramMayWriteDoesNotOpen)
{
    const std::string bytes = "1.2.3.4:80\r\n";
    makeFile(path(L"a.txt"), bytes);
    struct Case
    {
        const char* holder;
        DWORD access;
        DWORD share;
        bool opens;
    };
    const Case cases[] = {
        {"writes, lets others read and write", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"reads and writes, shares everything", GENERIC_READ | GENERIC_WRITE, ShareAll, false},
        {"reads, lets others read", GENERIC_READ, FILE_SHARE_READ, true},
        {"reads, lets others read and write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        Helper holder(holdArguments(path(L"a.txt"), c.access, c.share));
        // Waiting for this line makes sure the holder has the file open before the test tries;
        // without it the two processes would race.
        ASSERT_EQ(holder.readLine(), "held");
        Result<File> file = File::openDiskFile(utf8(path(L"a.txt")));
        ASSERT_EQ(file.ok(), c.opens) << (file ? "" : file.error().message());
        if (c.opens) {
            char buffer[64];
            EXPECT_EQ(std::string(buffer, file->read(buffer, sizeof buffer).value()), bytes);
        } else {
            // The error keeps the system's own number and still compares equal to the portable
            // condition, so callers can test for either.
            EXPECT_EQ(file.error().value(), ERROR_SHARING_VIOLATION);
            EXPECT_EQ(file.error(), std::errc::permission_denied);
        }
    }
}

TEST_F(WindowsPlatformTest, FileOpenForReadingMayBeReadElsewhereButNotWritten)
{
    makeFile(path(L"a.txt"), "1.2.3.4:80\r\n");
    // The result keeps its handle open to the end of the test, and both helpers below must meet it
    // open. The writer is refused although it shares everything itself, because this handle does
    // not share writing.
    const Result<File> file = File::openForReading(utf8(path(L"a.txt")));
    ASSERT_TRUE(file);
    Helper writer(holdArguments(path(L"a.txt"), GENERIC_WRITE, ShareAll));
    EXPECT_EQ(writer.readLine(), "refused " + std::to_string(ERROR_SHARING_VIOLATION));
    Helper reader(holdArguments(path(L"a.txt"), GENERIC_READ, ShareAll));
    EXPECT_EQ(reader.readLine(), "held");
}

// Whether some handle still holds path open: then an open that shares nothing fails.
bool heldOpen(const std::wstring& path)
{
    // Share mode 0 asks to be alone with the file. The only refusal expected is a sharing
    // violation; any other error, such as a missing file, is recorded as a failure even though
    // true is returned.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        return true;
    }
    CloseHandle(file);
    return false;
}

// Files closed while a LateCloses lives are all closed once it ends, the last closed too; without
// one, a file is closed where it is let go.
TEST_F(WindowsPlatformTest, FilesClosedLateAreClosedWhenTheirCloserEnds)
{
    constexpr int Files = 64;
    const auto name = [&](int i) { return path(L"f" + std::to_wstring(i) + L".txt"); };
    for (int i = 0; i < Files; ++i) {
        makeFile(name(i), "1.2.3.4:80\r\n");
    }
    {
        // No LateCloses lives here, so the handle must be gone as soon as this block ends. That is
        // checked straight afterwards, before the late cases.
        const Result<File> file = File::openForReading(utf8(name(0)));
        ASSERT_TRUE(file);
    }
    EXPECT_FALSE(heldOpen(name(0)));
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early ? "finished" : "ended");
        {
            // The closer is declared before the files so that it outlives them: locals go in
            // reverse order, and each file must be let go while the closer still lives.
            LateCloses closes;
            std::vector<File> files;
            for (int i = 0; i < Files; ++i) {
                Result<File> file = File::openForReading(utf8(name(i)));
                ASSERT_TRUE(file);
                files.push_back(std::move(*file));
            }
            // All handed over at once, so that the thread is still closing them as the end comes.
            files.clear();
            if (early) {
                closes.finish();
            }
        }
        // Checked from the last file to the first, because the last one handed over is the
        // likeliest to be open still; starting at the front would give the thread time to catch up
        // and hide a missing wait.
        for (int i = Files - 1; i >= 0; --i) {
            EXPECT_FALSE(heldOpen(name(i))) << i;
        }
    }
}

// The lock the read-ahead hands work over under: held by one thread at a time, try_lock refused
// while another holds it, and a waiter woken for every hand-over, none lost between its look and
// its sleep.
TEST(WindowsLockTest, HandsEveryItemOverBetweenThreadsUnderTheLock)
{
    Mutex mutex;
    ConditionVariable forConsumer;
    ConditionVariable forProducers;
    constexpr int Producers = 4;
    constexpr int Items = 2000;
    std::vector<int> queue;
    int taken = 0;
    long long sum = 0;
    std::vector<std::thread> producers;
    // Each producer adds its own range of numbers, p * Items + i, so producer 1 adds 2000 to 3999.
    // Together they make every number from 0 to 7999 once, which lets a single sum check the
    // hand-over.
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < Items; ++i) {
                std::unique_lock lock(mutex);
                // Room for a few only, so that producers wait on the consumer as well.
                forProducers.wait(lock, [&] { return queue.size() < 4; });
                queue.push_back(p * Items + i);
                lock.unlock();
                forConsumer.notify_one();
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        while (taken < Producers * Items) {
            // The condition is looked at under the lock, and the wait gives up the lock while it
            // sleeps, so a producer can push only before the look or during the sleep. An item
            // pushed in between would be missed if the two were not one step.
            forConsumer.wait(lock, [&] { return !queue.empty(); });
            for (const int item : queue) {
                sum += item;
            }
            // The consumer takes all that is queued at once, which can free room for several
            // producers; waking only one could leave the others asleep. Only this thread uses
            // taken and sum, so they need no guard of their own.
            taken += static_cast<int>(queue.size());
            queue.clear();
            forProducers.notify_all();
        }
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    // For 8000 items the numbers 0 to 7999 add up to 8000 * 7999 / 2 = 31,996,000. One lost or
    // doubled item changes the sum, except the item 0; losing that one would instead leave the
    // consumer waiting.
    const long long all = static_cast<long long>(Producers) * Items;
    EXPECT_EQ(sum, all * (all - 1) / 2);

    std::unique_lock held(mutex);
    bool tookIt = true;
    // Another thread has to ask, since the question is what a thread that does not hold the lock
    // is told. If it did get the lock it gives it back itself, so that a failure here does not
    // also block the steps below.
    std::thread([&] {
        tookIt = mutex.try_lock();
        if (tookIt) {
            mutex.unlock();
        }
    }).join();
    EXPECT_FALSE(tookIt);
    held.unlock();
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
}

// What the system makes of a name given it plainly: older Windows and Wine open con.txt and
// nul.htm as devices, Windows 11 the files. Either way the layer gives the listed file.
DWORD plainFileType(const std::wstring& path)
{
    // Access 0 asks only about the name and reads nothing, and the backup flag lets a folder be
    // opened as well. The result goes only into the trace text of the test below, so it may differ
    // between systems without failing anything.
    const HANDLE file
        = CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return FILE_TYPE_UNKNOWN;
    }
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type;
}

// Names that Windows keeps for devices are, in a folder, the files and folders the listing gave.
TEST_F(WindowsPlatformTest, NamesOfDevicesInAFolderAreItsFilesAndFolders)
{
    const std::string bytes = "1.2.3.4:80\r\n5.6.7.8:80\r\n";
    const std::wstring names[] = {L"con.txt", L"nul.htm", L"aux.csv", L"com1.txt", L"lpt1.mht", L"nul", L"aux"};
    for (const std::wstring& name : names) {
        makeFile(path(name), bytes);
    }
    for (const std::wstring folder : {L"con", L"prn", L"aux.d", L"com9"}) {
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + path(folder)).c_str(), nullptr)) << GetLastError();
        makeFile(path(folder + L"\\list.txt"), bytes);
    }
    EXPECT_EQ(namesIn(m_root),
              (std::vector<std::string> {"aux", "aux.csv", "aux.d", "com1.txt", "com9", "con", "con.txt", "lpt1.mht",
                                         "nul", "nul.htm", "prn"}));
    for (const std::wstring& name : names) {
        SCOPED_TRACE(utf8(name) + ", which the system given it plainly calls of type "
                     + std::to_string(plainFileType(path(name))));
        const Result<FileStatus> status = fileStatus(utf8(path(name)));
        ASSERT_TRUE(status) << status.error().message();
        EXPECT_EQ(status->kind, FileKind::DiskFile);
        // The content proves that the file itself was opened: the nul device would give no bytes,
        // and the console would wait for typing.
        Result<File> file = File::openDiskFile(utf8(path(name)));
        ASSERT_TRUE(file) << file.error().message();
        char buffer[64];
        EXPECT_EQ(std::string(buffer, file->read(buffer, sizeof buffer).value()), bytes);
    }
    for (const std::wstring folder : {L"con", L"prn", L"aux.d", L"com9"}) {
        SCOPED_TRACE(utf8(folder));
        EXPECT_EQ(fileStatus(utf8(path(folder)))->kind, FileKind::Folder);
        EXPECT_EQ(namesIn(path(folder)), std::vector<std::string> {"list.txt"});
    }
}

// A device named alone, or in the system's own form, is the device, and never read as a source.
TEST(WindowsDeviceTest, DeviceNamedAloneIsTheDevice)
{
    // The layer tells a device by its kind, Stream, and openDiskFile refuses it with the program's
    // own error, not one of the system's. The letters' case makes no difference, nor does the
    // device form with its prefix.
    for (const char* name : {"nul", "NUL", "\\\\.\\nul"}) {
        SCOPED_TRACE(name);
        const Result<FileStatus> device = fileStatus(name);
        ASSERT_TRUE(device) << device.error().message();
        EXPECT_EQ(device->kind, FileKind::Stream);
        const Result<File> source = File::openDiskFile(name);
        ASSERT_FALSE(source);
        EXPECT_EQ(source.error(), PlatformError::NotADiskFile);
    }
}

// Past 260 characters, which a default Windows (its long-path setting off) refuses to a plain
// path: listed, read and saved over, the save still by a new file that replaces the old.
TEST_F(WindowsPlatformTest, PathsLongerThan260CharactersAreListedReadAndSaved)
{
    // Each level adds 101 characters, so three levels and "\list.txt" come to 312 on top of the
    // root. Every single name stays below the 255 characters a file system allows, so only the
    // length of the whole path is tested.
    std::wstring deep = m_root;
    for (int level = 0; level < 3; ++level) {
        deep += L"\\" + std::wstring(100, L'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << GetLastError();
    }
    const std::wstring file = deep + L"\\list.txt";
    ASSERT_GT(file.size(), 300u);
    makeFile(file, "1.2.3.4:80\r\n");

    EXPECT_EQ(namesIn(deep), std::vector<std::string> {"list.txt"});
    Result<File> opened = File::openDiskFile(utf8(file));
    ASSERT_TRUE(opened) << opened.error().message();
    char buffer[64];
    EXPECT_EQ(std::string(buffer, opened->read(buffer, sizeof buffer).value()), "1.2.3.4:80\r\n");
    // Closed before the save, which replaces this very file: a handle that is still open can stop
    // that.
    opened->close();

    EXPECT_EQ(saveError(file, "5.6.7.8:80\r\n"), "");
    EXPECT_EQ(readWhole(L"\\\\?\\" + file), "5.6.7.8:80\r\n");
    EXPECT_EQ(saveError(deep + L"\\new.txt", "9.9.9.9:99\r\n"), "");
    EXPECT_EQ(namesIn(deep), (std::vector<std::string> {"list.txt", "new.txt"}));
}

TEST_F(WindowsPlatformTest, HiddenSystemAndReadOnlyEntriesAreListed)
{
    makeFile(path(L"hidden.txt"), "12345678901", FILE_ATTRIBUTE_HIDDEN);
    makeFile(path(L"system.txt"), "12345678901", FILE_ATTRIBUTE_SYSTEM);
    makeFile(path(L"readonly.txt"), "12345678901", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateDirectoryW(path(L"folder").c_str(), nullptr));
    SetFileAttributesW(path(L"folder").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    makeFile(path(L"folder\\inner.txt"), "12345678901");

    std::vector<FolderEntry> entries;
    // The flags must neither hide an entry nor change its size: each of the three files holds 11
    // bytes. After sorting, "folder" comes first, so the files are entries 1 to 3.
    ASSERT_FALSE(listFolder(utf8(m_root), entries));
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "folder");
    EXPECT_TRUE(entries[0].isFolder);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_FALSE(entries[i].isFolder);
        EXPECT_EQ(entries[i].size, 11u);
    }
    // The folder is itself hidden and system, and its contents must still be listed.
    EXPECT_EQ(namesIn(path(L"folder")), std::vector<std::string> {"inner.txt"});
}

TEST_F(WindowsPlatformTest, SaveOverAFileHeldOpenElsewhereFailsWithTheSystemsCause)
{
    const std::string old = "9.9.9.9:99\r\n";
    const std::string bytes = "1.2.3.4:80\r\n";
    struct Case
    {
        const char* holder;
        DWORD access;
        DWORD share;
        bool saves;
    };
    // Replacing a file counts as deleting the old one, so a holder has to share deletion for it to
    // work while the file is open. Of these holders only the last does, and its save succeeds with
    // the file still held.
    const Case cases[] = {
        {"reads, lets others read", GENERIC_READ, FILE_SHARE_READ, false},
        {"reads and writes, lets others read and write", GENERIC_READ | GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"reads, shares everything", GENERIC_READ, ShareAll, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        makeFile(path(L"proxies.txt"), old);
        std::string error;
        {
            Helper holder(holdArguments(path(L"proxies.txt"), c.access, c.share));
            ASSERT_EQ(holder.readLine(), "held");
            error = saveError(path(L"proxies.txt"), bytes, m_faults);
            // The holder is let go only after the save has returned, so the file was held for the
            // whole of it. It must be gone before the next round, where makeFile needs the file to
            // itself.
            holder.finish();
        }
        if (c.saves) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(readWhole(path(L"proxies.txt")), bytes);
        } else {
            EXPECT_EQ(error,
                      "Cannot create file \"" + utf8(path(L"proxies.txt")) + "\". "
                          + systemError(ERROR_SHARING_VIOLATION).message());
            EXPECT_EQ(readWhole(path(L"proxies.txt")), old);
        }
        // Whether or not the save worked, no half-made new file may be left beside the target.
        EXPECT_EQ(namesIn(m_root), std::vector<std::string> {"proxies.txt"});
    }
}

// A scanner holds the target, or the new file, for a moment: the save waits for it.
TEST_F(WindowsPlatformTest, SaveWaitsForAFileHeldForAMoment)
{
    const std::string bytes = "1.2.3.4:80\r\n";
    for (const bool holdsNewFile : {false, true}) {
        SCOPED_TRACE(holdsNewFile ? "the new file held" : "the target held");
        makeFile(path(L"proxies.txt"), "9.9.9.9:99\r\n");
        std::unique_ptr<Helper> holder;
        std::thread release;
        // Starts a holder that does not share deletion, and a thread that lets it go after 400 ms,
        // well within the roughly two seconds a save keeps trying. The answer "held" is awaited
        // first, so the save surely meets the held file.
        const auto hold = [&](const std::wstring& held) {
            holder = std::make_unique<Helper>(holdArguments(held, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
            EXPECT_EQ(holder->readLine(), "held");
            release = std::thread([&] {
                Sleep(400);
                holder->finish();
            });
        };
        if (holdsNewFile) {
            // Once it is written and closed, as a scanner finds it.
            m_faults.failStep = [&](const SaveFaults::Call& call) {
                // The hook runs again at each further try, so the check for a holder makes it
                // start just one. It returns 0, which injects no fault: the refusal the save then
                // meets is the system's own.
                if (call.step == SaveStep::Replace && !holder) {
                    hold(std::wstring(call.replacement.begin(), call.replacement.end()));
                }
                return 0;
            };
        } else {
            hold(path(L"proxies.txt"));
        }
        const std::string error = saveError(path(L"proxies.txt"), bytes, m_faults);
        // Joined before the holder is reset, because the thread still uses it. The join also needs
        // hold to have run; if the Replace step were never reached, there would be no thread to
        // join.
        release.join();
        holder.reset();
        // The hooks refer to locals of this round, while m_faults lives as long as the fixture, so
        // they are cleared before those locals go.
        m_faults.failWrite = nullptr;
        m_faults.failStep = nullptr;
        EXPECT_EQ(error, "");
        EXPECT_EQ(readWhole(path(L"proxies.txt")), bytes);
        EXPECT_EQ(namesIn(m_root), std::vector<std::string> {"proxies.txt"});
    }
}

// Each refusal that passes is tried again, at each step, before any other way is taken; any other
// refusal is not.
TEST_F(WindowsPlatformTest, SaveTriesAgainOnlyWhatMayPass)
{
    struct Case
    {
        SaveStep step;
        int error;
        bool waited;
    };
    const Case cases[] = {
        {SaveStep::Check, ERROR_SHARING_VIOLATION, true},  {SaveStep::Replace, ERROR_SHARING_VIOLATION, true},
        {SaveStep::Replace, ERROR_LOCK_VIOLATION, true},   {SaveStep::Replace, ERROR_UNABLE_TO_REMOVE_REPLACED, true},
        {SaveStep::Replace, ERROR_ACCESS_DENIED, true},    {SaveStep::Move, ERROR_SHARING_VIOLATION, true},
        {SaveStep::Replace, ERROR_NOT_SAME_DEVICE, false}, {SaveStep::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + " " + std::to_string(c.error));
        // Replace needs an old file to replace, and Move is the step for a target that is not
        // there yet. The file is therefore removed for that case, as the round before has left
        // one.
        const bool exists = c.step != SaveStep::Move;
        if (exists) {
            makeFile(path(L"proxies.txt"), "9.9.9.9:99\r\n");
        } else {
            DeleteFileW(path(L"proxies.txt").c_str());
        }
        int refusals = 0;
        bool inPlace = false;
        m_faults.failStep = [&](const SaveFaults::Call& call) {
            inPlace = inPlace || call.step == SaveStep::InPlace;
            // The counter goes up only at the step under test, and the first three calls there
            // fail. When the save waits, the fourth call goes through and the count is 4. When it
            // does not, the first refusal sends it to write in place and the count stays at 1.
            return call.step == c.step && ++refusals <= 3 ? c.error : 0;
        };
        const std::string error = saveError(path(L"proxies.txt"), "1.2.3.4:80\r\n", m_faults);
        m_faults.failStep = nullptr;
        EXPECT_EQ(error, "");
        EXPECT_EQ(readWhole(path(L"proxies.txt")), "1.2.3.4:80\r\n");
        EXPECT_EQ(refusals, c.waited ? 4 : 1);
        EXPECT_EQ(inPlace, !c.waited);
        EXPECT_EQ(namesIn(m_root), std::vector<std::string> {"proxies.txt"});
    }
}

// A refusal that does not pass within the wait falls back to writing in place.
TEST_F(WindowsPlatformTest, SaveWaitsAboutTwoSecondsThenWritesInPlace)
{
    makeFile(path(L"proxies.txt"), "9.9.9.9:99\r\n");
    int refusals = 0;
    bool inPlace = false;
    m_faults.failStep = [&](const SaveFaults::Call& call) {
        inPlace = inPlace || call.step == SaveStep::InPlace;
        // This refuses every Replace and counts it, so the save can only finish by the other way.
        // More than three refusals show that it went on trying during the wait instead of sleeping
        // once.
        return call.step == SaveStep::Replace ? (++refusals, ERROR_SHARING_VIOLATION) : 0;
    };
    const ULONGLONG started = GetTickCount64();
    const std::string error = saveError(path(L"proxies.txt"), "1.2.3.4:80\r\n", m_faults);
    const ULONGLONG waited = GetTickCount64() - started;
    m_faults.failStep = nullptr;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(inPlace);
    EXPECT_GT(refusals, 3);
    // Generous on a busy machine: it waits, and it does not wait on and on.
    EXPECT_GE(waited, 1900u);
    EXPECT_LT(waited, 30000u);
    EXPECT_EQ(readWhole(path(L"proxies.txt")), "1.2.3.4:80\r\n");
    EXPECT_EQ(namesIn(m_root), std::vector<std::string> {"proxies.txt"});
}

TEST_F(WindowsPlatformTest, SaveOverAReadOnlyFileFails)
{
    const std::string old = "9.9.9.9:99\r\n";
    // Replacing the file by a new one could get round its read-only mark, so the test asks for a
    // refusal with the bytes, the mark and the folder's contents all unchanged.
    makeFile(path(L"proxies.txt"), old, FILE_ATTRIBUTE_READONLY);

    EXPECT_EQ(saveError(path(L"proxies.txt"), "1.2.3.4:80\r\n"),
              "Cannot create file \"" + utf8(path(L"proxies.txt")) + "\". "
                  + systemError(ERROR_ACCESS_DENIED).message());
    EXPECT_EQ(readWhole(path(L"proxies.txt")), old);
    EXPECT_NE(GetFileAttributesW(path(L"proxies.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(namesIn(m_root), std::vector<std::string> {"proxies.txt"});
}

TEST_F(WindowsPlatformTest, SaveKeepsTheHiddenAndSystemAttributes)
{
    // The old content is far longer than the new, so any of it left behind would show in the
    // comparison below.
    makeFile(path(L"proxies.txt"), std::string(5000, 'o'), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    ASSERT_EQ(saveError(path(L"proxies.txt"), "1.2.3.4:80\r\n"), "");
    EXPECT_EQ(readWhole(path(L"proxies.txt")), "1.2.3.4:80\r\n");
    const DWORD attributes = GetFileAttributesW(path(L"proxies.txt").c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              DWORD {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});

    // The counterpart: a file that was not there before gets neither attribute.
    ASSERT_EQ(saveError(path(L"new.txt"), "1.2.3.4:80\r\n"), "");
    EXPECT_EQ(GetFileAttributesW(path(L"new.txt").c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
}

// The new file is shared with no other program while it is written.
TEST_F(WindowsPlatformTest, NewFileOfASaveIsSharedWithNobodyWhileWritten)
{
    std::string opened;
    // The hook runs in the middle of the save, while the new file is open. It finds that file by
    // its name, the target's with a dot before it and more after, and lets another process try to
    // read it. Returning false injects no fault. If the hook never ran, opened would stay empty
    // and the check would fail.
    m_faults.failWrite = [&](std::uint64_t) {
        for (const std::string& name : namesIn(m_root)) {
            if (name.starts_with(".proxies.txt.")) {
                Helper other(holdArguments(path(std::wstring(name.begin(), name.end())), GENERIC_READ, ShareAll));
                opened = other.readLine();
            }
        }
        return false;
    };
    const std::string error = saveError(path(L"proxies.txt"), "1.2.3.4:80\r\n", m_faults);
    m_faults.failWrite = nullptr;
    EXPECT_EQ(error, "");
    EXPECT_EQ(opened, "refused " + std::to_string(ERROR_SHARING_VIOLATION));
}

TEST_F(WindowsPlatformTest, SaveToADeviceNamedAloneWritesToIt)
{
    EXPECT_EQ(saveError(L"nul", "1.2.3.4:80\r\n"), "");
    EXPECT_EQ(saveError(L"\\\\.\\nul", "1.2.3.4:80\r\n"), "");
    // In a folder the name is a file's, as the listing would give it.
    EXPECT_EQ(saveError(path(L"nul.txt"), "1.2.3.4:80\r\n"), "");
    EXPECT_EQ(namesIn(m_root), std::vector<std::string> {"nul.txt"});
    // readWhole hands the path on as it is, so the prefix is needed here to read the file and not
    // the device.
    EXPECT_EQ(readWhole(L"\\\\?\\" + path(L"nul.txt")), "1.2.3.4:80\r\n");
}

TEST_F(WindowsPlatformTest, ArgumentsComeAsUtf8WithTheirWildcardsExpanded)
{
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.csv", L"\u00fcn\u00ef.txt"}) {
        makeFile(path(name), "x");
    }
    ASSERT_TRUE(CreateDirectoryW(path(L"sub").c_str(), nullptr));
    makeFile(path(L"sub\\d.txt"), "x");

    // A quoted pattern stays as it is, while a bare one becomes its matches, each with the folder
    // part it was given; one without a match is passed on unchanged. So ?.txt gives a.txt and
    // b.txt. Two backslashes before a quote make one and the quote then groups, giving "a\b c"; a
    // backslash and a quote make a plain quote, giving x"y.
    Helper helper(L"args plain \"two words\" \"*.csv\" *.csv ?.txt sub\\*.txt nomatch*.zzz a\\\\\"b c\" x\\\"y \u00fc*",
                  m_root);
    std::vector<std::string> lines;
    const std::string output = helper.readOutput();
    // Cuts the output at each line feed. A last line without one is taken up to the end, and
    // setting at to the size then stops the loop.
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    EXPECT_EQ(lines,
              (std::vector<std::string> {"plain", "two words", "*.csv", "c.csv", "a.txt", "b.txt", "sub\\d.txt",
                                         "nomatch*.zzz", "a\\b c", "x\"y", "\xc3\xbcn\xc3\xaf.txt"}));
}

TEST(WindowsConsoleTest, StandardStreamsCarryBytesAsTheyAre)
{
    // A ^Z would end the input of a stream in text mode, and CR LF would become LF.
    const std::string bytes = "one\r\ntwo\nthree\x1a\n\r";
    Helper echo(L"echo");
    echo.write(bytes);
    // echo stops at the end of its input, so this must come before readOutput, which waits until
    // the helper has closed its output.
    echo.closeInput();
    EXPECT_EQ(echo.readOutput(), "no terminal\n" + bytes);

    // Characters from two scripts, which no single Western code page holds, must reach standard
    // error as UTF-8.
    Helper warn(L"warn \"\u00fcn\u00ef \u0436\"");
    EXPECT_EQ(warn.readError(), "\xc3\xbcn\xc3\xaf \xd0\xb6");
}

// A message-mode pipe hands a message longer than the read in parts, each but the last reported
// as ERROR_MORE_DATA.
TEST(WindowsConsoleTest, MessagesLongerThanAReadArriveWhole)
{
    // The process number keeps two runs at the same time from meeting on one pipe name.
    const std::wstring name = L"\\\\.\\pipe\\talvento-messages-" + std::to_wstring(GetCurrentProcessId());
    SECURITY_ATTRIBUTES inherit {sizeof inherit, nullptr, TRUE};
    // The handle is made inheritable so that the helper can use it as its standard input. The
    // input buffer of 1 MiB takes all three messages, 80,005 bytes together, before anybody reads;
    // with a small one the writes below would wait for ever.
    const HANDLE server
        = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                           0, 1 << 20, 0, &inherit);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    const HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    std::string messages;
    for (const std::size_t length : {std::size_t {10000}, std::size_t {5}, std::size_t {70000}}) {
        std::string message;
        for (std::size_t i = 0; i < length; ++i) {
            // The letters step by 7 through the alphabet, and where they start depends on the
            // length: the message of 5 reads "fmtah". Parts that are lost, doubled or swapped
            // therefore change the text.
            message += static_cast<char>('a' + (i * 7 + length) % 26);
        }
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(client, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
        messages += message;
    }
    // With the writer gone, echo finds the end of its input after the last message; what is
    // already in the pipe can still be read.
    CloseHandle(client);

    Helper echo(L"echo", {}, server);
    // The helper has inherited its own copy, and the test still owns this one, since Helper does
    // not close an input it was given.
    CloseHandle(server);
    const std::string output = echo.readOutput();
    // The 12 extra bytes are "no terminal" and its line feed. The content is compared inside
    // EXPECT_TRUE so that a failure does not print both texts of 80,000 bytes.
    EXPECT_EQ(output.size(), messages.size() + 12);
    EXPECT_TRUE(output == "no terminal\n" + messages);
}

TEST(WindowsConsoleTest, ReaderThatHasGoneIsABrokenPipe)
{
    Helper flood(L"flood");
    // Only the output pipe is broken; the error pipe stays open for the helper to report what its
    // write met.
    flood.closeOutput();
    EXPECT_EQ(flood.readError(), "broken pipe");
}

// The clipboard's text as a Windows text box pastes it: the ANSI bytes a program gave as they are,
// or the system's ANSI form of Unicode text.
TEST(WindowsClipboardTest, TextIsTheSystemsAnsiTextAsItStands)
{
    // Size 0 empties the clipboard and puts nothing on it. Otherwise the memory belongs to the
    // system once SetClipboardData succeeds, so it is not freed here. The ASSERT leaves only this
    // lambda, not the test.
    const auto put = [](UINT format, const void* bytes, std::size_t size) {
        ASSERT_TRUE(OpenClipboard(nullptr)) << GetLastError();
        EmptyClipboard();
        if (size > 0) {
            const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
            std::memcpy(GlobalLock(memory), bytes, size);
            GlobalUnlock(memory);
            EXPECT_NE(SetClipboardData(format, memory), nullptr) << GetLastError();
        }
        CloseClipboard();
    };
    // The length is given so that the NUL at index 28 and seven bytes after it go onto the
    // clipboard too. Only the 28 bytes before it may come back, with the two bytes above 127
    // unchanged.
    const std::string ansi("1.2.3.4:80 \xe9\xff 5.6.7.8:3128\r\n\0after the end", 36);
    put(CF_TEXT, ansi.data(), ansi.size());
    EXPECT_EQ(readAnsiClipboardText(), std::optional<std::string>(ansi.substr(0, ansi.find('\0'))));

    const std::wstring unicode = L"\uff11.\uff12.\uff13.\uff14:\uff18\uff10 9.9.9.9:99 \u00fc\u0436";
    put(CF_UNICODETEXT, unicode.c_str(), (unicode.size() + 1) * sizeof(wchar_t));
    // The expected text comes from the system's own conversion, so the test holds under any ANSI
    // code page. With -1 as length the terminator is counted and written, and the resize below
    // takes it off again.
    const int length = WideCharToMultiByte(CP_ACP, 0, unicode.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string expected(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, unicode.c_str(), -1, expected.data(), length, nullptr, nullptr);
    expected.resize(expected.find('\0'));
    EXPECT_EQ(readAnsiClipboardText(), std::optional<std::string>(expected));

    // An empty clipboard reads as empty text, which is different from having no value.
    put(CF_TEXT, nullptr, 0);
    EXPECT_EQ(readAnsiClipboardText(), std::optional<std::string>(""));
}

// The manifest each program carries: what Windows reads before the program starts.
TEST(WindowsManifestTest, ProgramsCarryTheirManifest)
{
    wchar_t self[MAX_PATH];
    const std::wstring test(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const std::wstring tests = test.substr(0, test.find_last_of(L'\\'));
    const std::wstring build = tests.substr(0, tests.find_last_of(L'\\') + 1);
    int checked = 0;
    for (const wchar_t* program : {L"talvento-harvest.exe", L"Talvento.exe"}) {
        SCOPED_TRACE(utf8(program));
        // The programs stand beside the tests where the window's build puts every program in one
        // folder, else one folder up.
        HMODULE module = LoadLibraryExW((tests + L'\\' + program).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (module == nullptr) {
            module = LoadLibraryExW((build + program).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        }
        if (module == nullptr) {
            // The window is built only with Qt.
            EXPECT_STREQ(program, L"Talvento.exe");
            continue;
        }
        // Windows keeps a program's manifest as resource 1 of type 24. Loaded as a data file, the
        // program can be searched without any of its code running.
        const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(found, nullptr);
        // A copy is made because the resource's memory goes away with FreeLibrary below.
        const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                                   SizeofResource(module, found));
        for (const char* part : {"level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                                 "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                                 ">PerMonitorV2</dpiAwareness>", ">true</longPathAware>"}) {
            EXPECT_NE(manifest.find(part), std::string::npos) << part;
        }
        // That setting would change the process's ANSI code page, which is the one the clipboard's
        // text is converted to.
        EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
        FreeLibrary(module);
        ++checked;
    }
    EXPECT_GE(checked, 1);
}

TEST(WindowsErrorTest, MessagesAreTheSystemsWithoutItsLineBreak)
{
    for (const DWORD code :
         {DWORD {ERROR_SHARING_VIOLATION}, DWORD {ERROR_ACCESS_DENIED}, DWORD {ERROR_PATH_NOT_FOUND}}) {
        SCOPED_TRACE(code);
        wchar_t text[512];
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                            0, text, 512, nullptr);
        // More than two characters, so that something is left once the line break is taken off.
        ASSERT_GT(length, 2u);
        const std::wstring_view system(text, length);
        ASSERT_TRUE(system.ends_with(L"\r\n"));
        EXPECT_EQ(systemError(static_cast<int>(code)).message(), utf8(system.substr(0, system.size() - 2)));
    }
    // Several system errors map to one portable condition: a pipe being closed and one not
    // connected both count as broken, so callers need to test for only one.
    EXPECT_EQ(systemError(ERROR_PATH_NOT_FOUND), std::errc::no_such_file_or_directory);
    EXPECT_EQ(systemError(ERROR_NO_DATA), std::errc::broken_pipe);
    EXPECT_EQ(systemError(ERROR_PIPE_NOT_CONNECTED), std::errc::broken_pipe);
    EXPECT_EQ(systemError(ERROR_DISK_FULL), std::errc::no_space_on_device);
}

// Made by wine_linux_links.sh on the Linux side: tree/sub/up -> .., tree/link.txt -> real.txt.
TEST(LinuxLinksTest, LinkToAnAncestorIsThatFolder)
{
    const char* tree = std::getenv("TALVENTO_LINUX_LINKS");
    if (tree == nullptr) {
        GTEST_SKIP() << "run by wine_linux_links.sh, which makes the links";
    }
    std::vector<FolderEntry> entries;
    // Only the link may be listed: the folder's own "." and ".." entries are left out, or the
    // count would be 3.
    ASSERT_FALSE(listFolder(childPath(tree, "sub"), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "up");
    EXPECT_TRUE(entries[0].isFolder);
    EXPECT_TRUE(entries[0].isLink);
    const Result<FileStatus> up = fileStatus(childPath(childPath(tree, "sub"), "up"));
    const Result<FileStatus> root = fileStatus(tree);
    ASSERT_TRUE(up && root);
    EXPECT_EQ(up->kind, FileKind::Folder);
    // The status follows the link, so the folder reached through it has the same id as the tree
    // itself. That is how the two paths can be known for one folder.
    EXPECT_EQ(up->id, root->id);
}

TEST(LinuxLinksTest, SaveThroughALinkReplacesWhatItLeadsTo)
{
    const char* tree = std::getenv("TALVENTO_LINUX_LINKS");
    if (tree == nullptr) {
        GTEST_SKIP() << "run by wine_linux_links.sh, which makes the links";
    }
    saveFile(childPath(tree, "link.txt"), "1.2.3.4:80\r\n");
    // The script checks on the Linux side that link.txt is still the link.
    std::vector<FolderEntry> entries;
    // The three entries are sub, link.txt and real.txt; a fourth would be a new file the save left
    // behind.
    ASSERT_FALSE(listFolder(tree, entries));
    EXPECT_EQ(entries.size(), 3u);
}

} // namespace
} // namespace talvento::platform
