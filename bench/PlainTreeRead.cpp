// plain-tree-read.exe FOLDER: the least a Windows program can do to read every file below a folder,
// on one thread: each folder listed once with FindFirstFileExW, each file opened, read to its end
// and closed once. Prints the files and bytes read. The baseline for talvento-harvest.exe over a
// tree of many small files.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

struct Totals
{
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

void readTree(const std::wstring& folder, std::vector<char>& buffer, Totals& totals)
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
            readTree(path, buffer, totals);
            continue;
        }
        const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            continue;
        }
        DWORD got = 0;
        while (::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
            totals.bytes += got;
        }
        ::CloseHandle(file);
        ++totals.files;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: plain-tree-read FOLDER\n", stderr);
        return 2;
    }
    std::vector<char> buffer(std::size_t {1} << 19);
    Totals totals;
    readTree(argv[1], buffer, totals);
    std::printf("%llu files, %llu bytes\n", static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.bytes));
    return 0;
}
