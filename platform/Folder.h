#pragma once

#include "platform/File.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace talvento::platform {

struct FolderEntry
{
    std::string name;
    // A folder, or a link that leads to one.
    bool isFolder = false;
    // A symbolic link, or on Windows a junction.
    bool isLink = false;
    // Bytes. For a link, on Linux those of what it leads to, on Windows the link's own.
    std::uint64_t size = 0;
    // The entry's identity as the listing gives it, with no volume (0): an entry that is no link is
    // on its folder's volume. Unknown where the listing gives none (on Linux, always) and for links,
    // whose listed id is the link's own or, under Wine, what it leads to.
    FileId id;
};

// Appends the entries of folder to entries, "." and ".." left out: on Linux in byte order of their
// names, since the system's own order means nothing there; on Windows in the order the system's
// listing gives them. Hidden, system and read-only entries are listed like all others. An entry
// that cannot be looked at (on Linux, a link that leads nowhere) is left out. On Windows the
// listing gives each entry's id, so that a folder entered by its own name needs no call of its own
// to be told apart.
//
// Returns the error that ended the listing early, if any: a folder that cannot be listed gives no
// entries; one that fails part-way keeps those that came before.
std::error_code listFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// Seams for tests of the walk, where root may list every folder and every file system at hand
// gives identities: when set, failListing is asked before each listing and an error it gives
// fails that listing as the system's refusal would (a compatibility junction of Windows opens but
// refuses to be listed); with unknownIds, neither fileStatus nor listFolder gives an identity, as
// some network and FUSE-style file systems give none.
struct FolderFaults
{
    inline static std::function<std::error_code(const std::string& folder)> failListing;
    inline static bool unknownIds = false;
};

} // namespace talvento::platform
