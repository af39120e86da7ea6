/*
 * Joins and splits paths as plain text, without asking the system.
 */
#include "platform/Path.h"

namespace talvento::platform {

std::string childPath(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    path += '\\';
    path += name;
    return path;
}

std::string_view fileNamePart(std::string_view path)
{
    // C:a.txt gives a.txt; a path ending in a separator gives an empty name.
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

} // namespace talvento::platform
