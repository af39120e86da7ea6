#pragma once

#include <string>
#include <string_view>

namespace talvento::platform {

// The path of the entry name in folder. On Windows "\" always goes between them, so below a drive
// root ("C:\") the separator is doubled, which the system takes as it is; on Linux "/", but for
// the root itself.
std::string childPath(const std::string& folder, std::string_view name);

// The name at the end of a path: what follows its last "/" (on Windows its last "\", "/" or ":").
std::string_view fileNamePart(std::string_view path);

} // namespace talvento::platform
