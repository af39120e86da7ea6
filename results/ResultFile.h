#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talvento {

// The saved form of a result list: each line unchanged, then CR LF, the last line too; no
// byte-order mark, header or trailer.
std::string resultFileBytes(const std::vector<std::string>& lines);

// Replaces the file at path with resultFileBytes(lines). The bytes go to a new file in the same
// folder that is renamed over the target only once it is complete and synced, so a failure leaves
// the old file whole. A symlink is followed: the file it points to is replaced, not the link. An
// existing target keeps its permission bits (and its owner, where allowed).
//
// Throws std::runtime_error "Cannot create file "<absolute path>". <cause>" when the file cannot
// be created, and "Stream write error" when writing fails part-way; either way nothing changes on
// disk. A process that limits its file size must ignore SIGXFSZ to get the error instead of dying.
void saveResultFile(const std::string& path, const std::vector<std::string>& lines);

// The same for bytes that makeBytes gives, called once the target is known to be writable.
void saveResultBytes(const std::string& path, const std::function<std::string()>& makeBytes);

} // namespace talvento
