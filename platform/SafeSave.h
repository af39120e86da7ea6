#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace talvento::platform {

// The steps of a save that the system may refuse.
enum class SaveStep
{
    // Whether another program holds the target so that it cannot be replaced (Windows).
    Check,
    // The new file beside the target.
    Create,
    // The new file put in the place of the old one, the old one moved to the backup name meanwhile.
    Replace,
    // The new file moved to the target's name where no file has it.
    Move,
    // The old file moved back from the backup name.
    Restore,
    // The target opened to be written in place.
    InPlace,
};

// A seam for tests, given to saveFile, where no disk can be made to fill up and no system made to
// refuse a rename: failWrite, when set, is asked before each write of the saved bytes, with the
// count written so far, and a true answer fails that write as a full disk would. failStep, when
// set, is asked before each step with the paths the step would touch; a nonzero answer is a system
// error code that the step fails with, not taken. What a system does before it fails (such as
// moving the target to the backup name) the seam may do itself. The program gives none.
struct SaveFaults
{
    struct Call
    {
        SaveStep step;
        const std::string& target;
        const std::string& replacement;
        const std::string& backup;
    };
    std::function<bool(std::uint64_t written)> failWrite;
    std::function<int(const Call& call)> failStep;
};

// Replaces the file at path with bytes. Where its folder allows, the bytes go to a new file in
// that folder, which no other program may open while it is written, and which replaces the target
// only once it is complete and flushed to the disk, so a failure leaves the old file whole. What
// the system keeps of a file carries over to the new one: permission bits and, where allowed, the
// owner (Linux); the hidden, system and archive attributes (Windows). A file another program holds
// for a moment (a scanner, an indexer) is waited for, about two seconds at most. Where the folder
// refuses the new file or the replacing, the existing file is written in place, as a plain save
// would: emptied, then written, so a failure part-way leaves what was written so far. A symbolic
// link is followed: the file it leads to is replaced, not the link. A device or pipe receives the
// bytes directly. No failure leaves neither the old nor the new content on disk: where the old file
// was moved aside and cannot be put back, the error names the file that holds it.
//
// Throws std::runtime_error "Cannot create file "<absolute path>". <cause>" when the file cannot
// be created, the cause being the system's own description (a read-only target, a folder that may
// not be written, on Windows a target that another program holds open), and "Stream write error"
// when writing fails part-way. On Linux, a process that limits its file size must ignore SIGXFSZ
// to get the error instead of dying.
//
// ownerOnly: a file that does not exist yet is created readable and writable by its owner alone
// (Linux), as bytes that are a secret need; an existing file keeps its own permissions.
void saveFile(const std::string& path, std::string_view bytes, bool ownerOnly = false, const SaveFaults& faults = {});

} // namespace talvento::platform
