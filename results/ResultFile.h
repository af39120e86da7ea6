#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// The saved form of a result list: each line unchanged, then CR LF, the last line too; no
// byte-order mark, header or trailer.
std::string resultFileBytes(const std::vector<std::string>& lines);

// Replaces the file at path with bytes, through a new file beside it where its folder allows, in
// place where it refuses; platform::saveFile (platform/SafeSave.h) tells the whole rule.
//
// Throws std::runtime_error "Cannot create file "<absolute path>". <cause>" when the file cannot
// be created, and "Stream write error" when writing fails part-way. On Linux, a process that limits
// its file size must ignore SIGXFSZ to get the error instead of dying.
// ownerOnly: a new file is readable by its owner alone (platform::saveFile).
void saveResultBytes(const std::string& path, std::string_view bytes, bool ownerOnly = false);

// saveResultBytes(path, resultFileBytes(lines)).
void saveResultFile(const std::string& path, const std::vector<std::string>& lines);

// The same for the bytes that makeBytes gives.
void saveResultBytes(const std::string& path, const std::function<std::string()>& makeBytes);

} // namespace talvento
