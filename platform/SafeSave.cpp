// The steps of a save, the same on every system; platform/*/SafeSave.cpp make the system's calls.

#include "platform/SafeSave.h"

#include "platform/Interrupt.h"
#include "platform/SaveSystem.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

namespace talvento::platform {

using namespace detail;

namespace {

constexpr int MaxNameAttempts = 100;
// Scanners and indexers hold a file for a moment; a save waits that long for them, no longer.
constexpr std::chrono::milliseconds MaxWait {2000};
constexpr std::chrono::milliseconds FirstPause {10};
constexpr std::chrono::milliseconds LongestPause {250};

std::string sentence(std::string text)
{
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    return text;
}

[[noreturn]] void throwCannotCreate(const std::string& shownPath, int error)
{
    throw std::runtime_error("Cannot create file \"" + shownPath + "\". " + systemError(error).message());
}

// When the old file was moved aside and could not be put back, the message says where it is.
[[noreturn]] void throwCannotCreate(const std::string& shownPath, int error, const std::string& what,
                                    const std::string& keptAt)
{
    throw std::runtime_error("Cannot create file \"" + shownPath + "\". " + sentence(systemError(error).message()) + " "
                             + what + " is kept as \"" + absoluteName(keptAt) + "\".");
}

[[noreturn]] void throwWriteError()
{
    throw std::runtime_error("Stream write error");
}

// One step of the system's, asked of the seam first.
template <typename Call>
int take(const SaveFaults& faults, SaveStep step, const std::string& target, const std::string& replacement,
         const std::string& backup, Call call)
{
    if (faults.failStep) {
        if (const int error = faults.failStep(SaveFaults::Call {step, target, replacement, backup})) {
            return error;
        }
    }
    return call();
}

// Steps tried again, with pauses that grow, while their error may pass; one time limit for the
// whole save.
class Patience
{
public:
    template <typename Call>
    int run(Call call)
    {
        for (;;) {
            const int error = call();
            const auto now = std::chrono::steady_clock::now();
            if (error == 0 || !isPassingError(error) || now >= m_deadline) {
                return error;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(m_pause, m_deadline - now));
            m_pause = std::min(m_pause * 2, LongestPause);
        }
    }

private:
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::now() + MaxWait;
    std::chrono::milliseconds m_pause = FirstPause;
};

bool writeAll(const SaveFaults& faults, SaveHandle handle, std::string_view bytes)
{
    std::uint64_t done = 0;
    while (!bytes.empty()) {
        if (faults.failWrite && faults.failWrite(done)) {
            return false;
        }
        std::size_t written = 0;
        if (writeToFile(handle, bytes, written) != 0) {
            return false;
        }
        bytes.remove_prefix(written);
        done += written;
    }
    return true;
}

// The new file beside the target, open, and the name the old one takes while it is replaced; the
// new file is removed again unless it is kept.
class TemporaryFile
{
public:
    TemporaryFile(std::string path, std::string backup, SaveHandle handle)
        : m_path(std::move(path))
        , m_backup(std::move(backup))
        , m_handle(handle)
    {
        removeOnInterrupt(m_path);
    }
    TemporaryFile(TemporaryFile&& other) noexcept
        : m_path(std::exchange(other.m_path, std::string()))
        , m_backup(std::move(other.m_backup))
        , m_handle(std::exchange(other.m_handle, NoSaveHandle))
    {
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile()
    {
        if (m_handle != NoSaveHandle) {
            closeFile(m_handle);
        }
        if (!m_path.empty()) {
            removeFile(m_path);
            keepOnInterrupt();
        }
    }

    SaveHandle handle() const { return m_handle; }
    const std::string& path() const { return m_path; }
    const std::string& backup() const { return m_backup; }

    bool close() { return closeFile(std::exchange(m_handle, NoSaveHandle)) == 0; }

    void keep()
    {
        keepOnInterrupt();
        m_path.clear();
    }

private:
    std::string m_path;
    std::string m_backup;
    SaveHandle m_handle;
};

// A new file beside the target, or nothing when its folder refuses one (not writable, a name too
// long, no room for another entry...).
std::optional<TemporaryFile> createTemporaryFile(const SaveTarget& target, const SaveFaults& faults)
{
    const std::string folder = folderPart(target.path);
    const std::string name = target.path.substr(folder.size());
    if (name.empty()) {
        return std::nullopt;
    }
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t {seed()} << 32) ^ seed());
    static constexpr std::string_view Digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        std::string stem = folder + "." + name + ".";
        std::uint64_t bits = random();
        for (int k = 0; k < 8; ++k, bits /= Digits.size()) {
            stem += Digits[bits % Digits.size()];
        }
        std::string candidate = stem + ".tmp";
        std::string backup = stem + ".old";
        if (fileExists(backup)) {
            continue;
        }
        SaveHandle handle = NoSaveHandle;
        const int error = take(faults, SaveStep::Create, target.path, candidate, backup,
                               [&] { return createNewFile(candidate, target, handle); });
        if (error == 0) {
            return TemporaryFile(std::move(candidate), std::move(backup), handle);
        }
        if (!isNameTaken(error)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Puts the bytes in the target's place by way of a new file. False, with the target as it was,
// where the system refuses that; a failed write throws, leaving the target as it was.
bool replaceSafely(const SaveTarget& target, std::string_view bytes, const SaveFaults& faults)
{
    Patience patience;
    const std::string none;
    const auto step = [&](SaveStep kind, const std::string& replacement, const std::string& backup, auto call) {
        return patience.run([&] { return take(faults, kind, target.path, replacement, backup, call); });
    };
    if (target.exists && step(SaveStep::Check, none, none, [&] { return checkReplaceable(target); }) != 0) {
        return false;
    }
    std::optional<TemporaryFile> temporary = createTemporaryFile(target, faults);
    if (!temporary) {
        return false;
    }
    if (!writeAll(faults, temporary->handle(), bytes) || flushFile(temporary->handle()) != 0 || !temporary->close()) {
        throwWriteError();
    }
    const std::string& replacement = temporary->path();
    const std::string& backup = temporary->backup();
    const auto moveIn
        = [&] { return step(SaveStep::Move, replacement, backup, [&] { return moveFile(replacement, target.path); }); };
    const auto settle = [&] {
        temporary->keep();
        settleFolder(target.path);
        return true;
    };
    if (!target.exists) {
        return moveIn() == 0 && settle();
    }

    const int error
        = step(SaveStep::Replace, replacement, backup, [&] { return replaceFile(target.path, replacement, backup); });
    if (error == 0 || fileExists(target.path)) {
        // What the system left at the backup name, if anything, is a copy of the old file.
        if (fileExists(backup)) {
            patience.run([&] { return removeFile(backup); });
        }
        return error == 0 && settle();
    }
    // The old file went to the backup name and the new one did not follow it.
    if (moveIn() == 0) {
        patience.run([&] { return removeFile(backup); });
        return settle();
    }
    if (!fileExists(backup)) {
        const std::string kept = replacement;
        temporary->keep();
        throwCannotCreate(target.shownPath, error, "The new file", kept);
    }
    if (step(SaveStep::Restore, replacement, backup, [&] { return moveFile(backup, target.path); }) != 0) {
        throwCannotCreate(target.shownPath, error, "The previous file", backup);
    }
    return false;
}

// What a plain save does: the file opened (made if need be) and emptied, then written. A failure
// part-way leaves what was written so far.
void writeInPlace(const SaveTarget& target, std::string_view bytes, const SaveFaults& faults)
{
    const std::string none;
    SaveHandle handle = NoSaveHandle;
    if (const int error
        = take(faults, SaveStep::InPlace, target.path, none, none, [&] { return openInPlace(target, handle); })) {
        throwCannotCreate(target.shownPath, error);
    }
    const bool written = writeAll(faults, handle, bytes);
    if (!(closeFile(handle) == 0 && written)) {
        throwWriteError();
    }
}

} // namespace

void saveFile(const std::string& path, std::string_view bytes, bool ownerOnly, const SaveFaults& faults)
{
    SaveTarget target;
    if (const int error = inspectSaveTarget(path, target)) {
        throwCannotCreate(target.shownPath, error);
    }
    target.ownerOnly = ownerOnly && !target.exists;
    if (!target.inPlaceOnly && replaceSafely(target, bytes, faults)) {
        return;
    }
    writeInPlace(target, bytes, faults);
}

} // namespace talvento::platform
