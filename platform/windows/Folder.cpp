#include "platform/Folder.h"

#include "platform/Path.h"
#include "platform/windows/Windows.h"

#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

namespace talvento::platform {

using detail::lastError;
using detail::narrow;
using detail::OwnedHandle;
using detail::systemPath;

namespace {

// As FindFirstFileExW's large fetch.
constexpr DWORD FetchBytes = 64 * 1024;

bool isLink(DWORD attributes, DWORD tag)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    // The listing gives a reparse point's tag; links and junctions are its name surrogates, while
    // a file that a cloud service keeps, say, is a reparse point too but no link. Wine gives no
    // tag, only for links.
    return tag == 0 || IsReparseTagNameSurrogate(tag);
}

struct Listed
{
    std::wstring_view name;
    DWORD attributes;
    DWORD tag;
    std::uint64_t size;
    FileId id;
};

// One record of a listing of either class. The 128-bit ids come as FILE_ID_INFO gives them; the
// 64-bit ones of a file system without those are what FILE_ID_INFO gives there too, widened.
template <class Record>
Listed listedOf(const Record& record)
{
    Listed listed {{record.FileName, record.FileNameLength / sizeof(WCHAR)},
                   record.FileAttributes,
                   0,
                   static_cast<std::uint64_t>(record.EndOfFile.QuadPart),
                   {}};
    if constexpr (std::is_same_v<Record, FILE_ID_EXTD_DIR_INFO>) {
        listed.tag = record.ReparsePointTag;
        std::uint64_t halves[2] = {};
        static_assert(sizeof halves == sizeof record.FileId.Identifier);
        std::memcpy(halves, record.FileId.Identifier, sizeof halves);
        listed.id = {0, halves[1], halves[0]};
    } else {
        // A reparse point's tag stands where the extended attributes' size would.
        listed.tag = (record.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? record.EaSize : 0;
        listed.id = {0, 0, static_cast<std::uint64_t>(record.FileId.QuadPart)};
    }
    return listed;
}

// Hands each record of one fetch to onRecord; the system aligns the records as their types want.
template <class Record, class OnRecord>
void eachRecord(const char* fetch, OnRecord&& onRecord)
{
    for (;;) {
        const Record& record = *reinterpret_cast<const Record*>(fetch);
        onRecord(listedOf(record));
        if (record.NextEntryOffset == 0) {
            return;
        }
        fetch += record.NextEntryOffset;
    }
}

} // namespace

std::error_code listFolder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    if (FolderFaults::failListing) {
        if (const std::error_code refused = FolderFaults::failListing(folder)) {
            return refused;
        }
    }
    // The listing through a handle of its own, as FindFirstFileExW makes one, gives the entries'
    // ids, which FindFirstFileExW keeps to itself.
    const OwnedHandle handle(::CreateFileW(systemPath(folder).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        return lastError();
    }
    const auto onRecord = [&](const Listed& listed) {
        if (listed.name == L"." || listed.name == L"..") {
            return;
        }
        FolderEntry entry;
        entry.name = narrow(listed.name);
        entry.isFolder = (listed.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.isLink = isLink(listed.attributes, listed.tag);
        entry.size = listed.size;
        if (!entry.isLink && !FolderFaults::unknownIds) {
            entry.id = listed.id;
        }
        entries.push_back(std::move(entry));
    };
    // 8-byte aligned, as the records are.
    std::vector<std::uint64_t> fetch(FetchBytes / sizeof(std::uint64_t));
    // The class with 128-bit ids where the system and the file system have it (Windows 8 on); Wine
    // and file systems without such ids refuse it, before anything is listed.
    bool wide = true;
    bool first = true;
    for (;;) {
        if (!::GetFileInformationByHandleEx(handle.get(), wide ? FileIdExtdDirectoryInfo : FileIdBothDirectoryInfo,
                                            fetch.data(), FetchBytes)) {
            const DWORD error = ::GetLastError();
            if (first && wide
                && (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_LEVEL || error == ERROR_NOT_SUPPORTED)) {
                wide = false;
                continue;
            }
            // A drive root has no "." or "..", so an empty one has nothing at all.
            if (error == ERROR_NO_MORE_FILES || (first && error == ERROR_FILE_NOT_FOUND)) {
                return {};
            }
            return systemError(static_cast<int>(error));
        }
        first = false;
        const char* const records = reinterpret_cast<const char*>(fetch.data());
        if (wide) {
            eachRecord<FILE_ID_EXTD_DIR_INFO>(records, onRecord);
        } else {
            eachRecord<FILE_ID_BOTH_DIR_INFO>(records, onRecord);
        }
    }
}

} // namespace talvento::platform
