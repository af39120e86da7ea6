/*
 * Joins and splits paths at '/' as plain text, without asking the file system.
 */
#include "platform/Path.h"

namespace talvento::platform {

std::string childPath(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    // Only a folder of nothing but slashes gets none added: "/" and "a" give "/a".
    if (!(folder.ends_with('/') && folder.find_first_not_of('/') == std::string::npos)) {
        path += '/';
    }
    path += name;
    return path;
}

std::string_view fileNamePart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace talvento::platform
