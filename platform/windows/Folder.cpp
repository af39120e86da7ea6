#include "platform/Folder.h"

#include "platform/Path.h"
#include "platform/windows/Windows.h"

#include <string_view>

namespace talvento::platform {

using detail::narrow;
using detail::systemPath;

namespace {

bool isLink(const WIN32_FIND_DATAW& data)
{
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    // The listing gives a reparse point's tag here; links and junctions are its name surrogates,
    // while a file that a cloud service keeps, say, is a reparse point too but no link. Wine gives
    // no tag, only for links.
    return data.dwReserved0 == 0 || IsReparseTagNameSurrogate(data.dwReserved0);
}

} // namespace

std::error_code listFolder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    if (FolderFaults::failListing) {
        if (const std::error_code refused = FolderFaults::failListing(folder)) {
            return refused;
        }
    }
    WIN32_FIND_DATAW data {};
    const HANDLE find = ::FindFirstFileExW(systemPath(childPath(folder, "*")).c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // A drive root has no "." or "..", so an empty one matches nothing.
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? std::error_code() : detail::lastError();
    }
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") {
            continue;
        }
        FolderEntry entry;
        entry.name = narrow(name);
        entry.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.isLink = isLink(data);
        entry.size = std::uint64_t {data.nFileSizeHigh} << 32 | data.nFileSizeLow;
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(find, &data));
    const std::error_code error = ::GetLastError() == ERROR_NO_MORE_FILES ? std::error_code() : detail::lastError();
    ::FindClose(find);
    return error;
}

} // namespace talvento::platform
