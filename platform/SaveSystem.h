#pragma once

// The system's side of saveFile (platform/SafeSave.cpp holds its steps): each call does one thing,
// returns the system's error code (0 for none) and decides nothing. Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvento::platform::detail {

struct SaveTarget
{
    // As the messages name it: absolute, as the user gave it.
    std::string shownPath;
    // The file a write reaches, links followed.
    std::string path;
    bool exists = false;
    // A device or pipe: it cannot be replaced and receives the bytes directly.
    bool inPlaceOnly = false;
    // What carries over to the new file: the mode (Linux) or the attributes (Windows).
    std::uint32_t attributes = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // A new file is made readable by its owner alone (Linux).
    bool ownerOnly = false;
};

// An open file of the save's own, or none.
using SaveHandle = std::intptr_t;
extern const SaveHandle NoSaveHandle;

// Fills target for path; nonzero when the save is refused at once (a folder, a read-only file, one
// that may not be written, links that never end).
int inspectSaveTarget(const std::string& path, SaveTarget& target);
// Whether error may pass when the save tries again a moment later (another program's open).
bool isPassingError(int error);
// Whether error says that a file of that name exists already.
bool isNameTaken(int error);
// Whether another program holds the target in a way that forbids replacing it.
int checkReplaceable(const SaveTarget& target);
// A new file at path, which no other program may open, with what target keeps.
int createNewFile(const std::string& path, const SaveTarget& target, SaveHandle& handle);
int writeToFile(SaveHandle handle, std::string_view bytes, std::size_t& written);
int flushFile(SaveHandle handle);
// Closing reports errors of delayed writes, so its result counts.
int closeFile(SaveHandle handle);
// Puts replacement in the place of target, which goes to backup meanwhile (where the system
// needs a name for it).
int replaceFile(const std::string& target, const std::string& replacement, const std::string& backup);
int moveFile(const std::string& from, const std::string& to);
int removeFile(const std::string& path);
bool fileExists(const std::string& path);
// Makes a replacing durable (Linux syncs the folder); the file is in place by then.
void settleFolder(const std::string& target);
// The target opened (made if need be) and emptied, to be written in place.
int openInPlace(const SaveTarget& target, SaveHandle& handle);
// Where path points from the process's current folder, in the system's spelling.
std::string absoluteName(const std::string& path);
// Everything up to and including the last separator, or nothing.
std::string folderPart(const std::string& path);

} // namespace talvento::platform::detail
