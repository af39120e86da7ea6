// plain-tree-read.exe FOLDER [THREADS]: the least a Windows program can do to read every file below a
// folder: each folder listed once with FindFirstFileExW, each file opened, read to its end and closed
// once. Prints the files and bytes read. The baseline for talvento-harvest.exe over a tree of many
// small files. With THREADS (default 1: all on one thread, listing and reading by turns), the whole
// tree is listed first and THREADS threads then open, read and close its files, each taking the next
// one: what the system itself allows the reads to gain from more cores.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

struct Totals
{
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Reads path to its end; false when it does not open.
bool readFile(const std::wstring& path, std::vector<char>& buffer, Totals& totals)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD got = 0;
    while (::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
        totals.bytes += got;
    }
    ::CloseHandle(file);
    ++totals.files;
    return true;
}

// Reads each file as it is listed, or, given files, only lists them there.
void readTree(const std::wstring& folder, std::vector<char>& buffer, Totals& totals,
              std::vector<std::wstring>* files = nullptr)
{
    WIN32_FIND_DATAW data {};
    const HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name(data.cFileName);
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring path = folder + L"\\" + name;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            readTree(path, buffer, totals, files);
        } else if (files != nullptr) {
            files->push_back(path);
        } else {
            readFile(path, buffer, totals);
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const unsigned threads = argc == 3 ? static_cast<unsigned>(std::wcstoul(argv[2], nullptr, 10)) : 1;
    if ((argc != 2 && argc != 3) || threads == 0) {
        std::fputs("usage: plain-tree-read FOLDER [THREADS]\n", stderr);
        return 2;
    }
    constexpr std::size_t BufferSize = std::size_t {1} << 19;
    Totals totals;
    if (argc == 2) {
        std::vector<char> buffer(BufferSize);
        readTree(argv[1], buffer, totals);
    } else {
        std::vector<char> buffer;
        std::vector<std::wstring> files;
        readTree(argv[1], buffer, totals, &files);
        std::atomic<std::size_t> next {0};
        std::vector<Totals> each(threads);
        std::vector<std::thread> running;
        for (unsigned t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                std::vector<char> own(BufferSize);
                for (std::size_t i = next++; i < files.size(); i = next++) {
                    readFile(files[i], own, each[t]);
                }
            });
        }
        for (std::thread& thread : running) {
            thread.join();
        }
        for (const Totals& one : each) {
            totals.files += one.files;
            totals.bytes += one.bytes;
        }
    }
    std::printf("%llu files, %llu bytes\n", static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.bytes));
    return 0;
}
