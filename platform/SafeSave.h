#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace talvento::platform {

// Replaces the file at path with bytes. Where its folder allows, the bytes go to a new file in
// that folder, which no other program may open while it is written, and which replaces the target
// only once it is complete and flushed to the disk, so a failure leaves the old file whole. What
// the system keeps of a file carries over to the new one: permission bits and, where allowed, the
// owner (Linux); the hidden, system and archive attributes (Windows). Where the folder refuses the
// new file or the replacing, the existing file is written in place, as a plain save would: emptied,
// then written, so a failure part-way leaves what was written so far. A symbolic link is followed:
// the file it leads to is replaced, not the link. A device or pipe receives the bytes directly.
//
// Throws std::runtime_error "Cannot create file "<absolute path>". <cause>" when the file cannot
// be created, the cause being the system's own description (a read-only target, a folder that may
// not be written, on Windows a target that another program holds open), and "Stream write error"
// when writing fails part-way. On Linux, a process that limits its file size must ignore SIGXFSZ
// to get the error instead of dying.
void saveFile(const std::string& path, std::string_view bytes);

// A seam for tests, where no disk can be made to fill up: when set, it is asked before each write
// of the saved bytes, with the count written so far, and a true answer fails that write as a full
// disk would.
struct SaveFaults
{
    inline static std::function<bool(std::uint64_t written)> failWrite;
};

} // namespace talvento::platform
