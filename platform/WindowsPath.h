#pragma once

#include <string>
#include <string_view>

namespace talvento::platform {

// The form in which the Windows layer hands a path to the system's file calls, and only there:
// full (a relative path taken from currentFolder, itself a full path), "\" between its parts,
// doubled separators collapsed (below a drive root the scan makes "C:\\a.txt"), "." and ".." parts
// resolved, and "\\?\" before it ("\\?\UNC\server\share\..." for a share). The prefix makes the
// system take every name as it stands: a folder aux and a file con.txt are what the listing says,
// a trailing dot or space stays, and the 260-character limit is gone even where the system's
// long-path setting is off.
//
// Left as the user means them: a path already in the system's own forms ("\\?\", "\\.\"), and a
// device named alone, with no folder part (nul, con, com1, conin$), which becomes "\\.\nul":
// "talvento-harvest nul" and "-o nul" keep meaning the device. Plain string work, so both builds
// test it.
std::string windowsSystemPath(std::string_view path, std::string_view currentFolder);

} // namespace talvento::platform
