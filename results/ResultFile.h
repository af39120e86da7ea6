#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// The saved form of a result list: each line unchanged, then CR LF, the last line too; no
// byte-order mark, header or trailer.
std::string resultFileBytes(const std::vector<std::string>& lines);

// Replaces the file at path with bytes. Where its folder allows, the bytes go to a new file in
// that folder that is renamed over the target only once it is complete and synced, so a failure
// leaves the old file whole. Where the folder refuses the new file or the rename (a folder the
// saver may not write, a sticky folder holding another user's file), the existing file is written
// in place, as a plain save would: emptied, then written, so a failure part-way leaves what was
// written so far. A symlink is followed: the file it points to is replaced, not the link. An
// existing target keeps its permission bits (and its owner, where allowed).
//
// Throws std::runtime_error "Cannot create file "<absolute path>". <cause>" when the file cannot
// be created, and "Stream write error" when writing fails part-way. A process that limits its file
// size must ignore SIGXFSZ to get the error instead of dying.
void saveResultBytes(const std::string& path, std::string_view bytes);

// saveResultBytes(path, resultFileBytes(lines)).
void saveResultFile(const std::string& path, const std::vector<std::string>& lines);

// The same for the bytes that makeBytes gives.
void saveResultBytes(const std::string& path, const std::function<std::string()>& makeBytes);

} // namespace talvento
