/*
 * Appends a folder's entries to the caller's list, sorted by name, and returns the error that
 * ended the listing, if any; entries read before it stay in the list.
 */
#include "platform/Folder.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace talvento::platform {

namespace fs = std::filesystem;

std::error_code listFolder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    if (FolderFaults::failListing) {
        if (const std::error_code refused = FolderFaults::failListing(folder)) {
            return refused;
        }
    }
    // Entries the caller already had keep their places: only those from here on are sorted.
    const std::size_t first = entries.size();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& dirEntry = *it;
        FolderEntry entry;
        entry.name = dirEntry.path().filename().string();
        std::error_code entryError;
        entry.isLink = dirEntry.is_symlink(entryError);
        // This follows links, so a link to a folder sets both flags.
        entry.isFolder = !entryError && dirEntry.is_directory(entryError);
        if (!entry.isFolder && !entryError) {
            entry.size = dirEntry.file_size(entryError);
        }
        // An entry that cannot be examined, such as a dangling link, is left out without ending
        // the listing.
        if (!entryError) {
            entries.push_back(std::move(entry));
        }
    }
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return error;
}

} // namespace talvento::platform
