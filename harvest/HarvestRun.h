#pragma once

#include "harvest/BoxText.h"
#include "harvest/RunAborted.h"
#include "harvest/RunOptions.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvento {

enum class SourceMode
{
    Folder,
    Text,
    Clipboard
};

// The two text boxes that a run reads lines from.
enum class TextBox
{
    MemoTemp,
    MemoClTemp
};

struct KeptForm;

// What a run has found since it last told the window: the file it opened, if any, and its entries
// with the lines of a text box they close, if any. The steps it stands for, in order: for the file,
// StepProgress and ShowCurrentFile; for each line k, AddResult of each new one of
// entries[lineEnds[k - 1], lineEnds[k]) (from 0 for the first line), then StepProgress; then
// AddResult of each new one after the last line's end (a file's entries, or those that the end of
// a text settles, which close no line).
struct EntryBatch
{
    // The name part of the file whose entries begin here.
    std::optional<std::string_view> opensFile = std::nullopt;
    // Packed (ProxyEntry::bits()), in the order found.
    const std::uint64_t* entries = nullptr;
    // Whether each entry is new in the run; the others only count for the lines.
    const bool* isNew = nullptr;
    std::size_t count = 0;
    const std::size_t* lineEnds = nullptr;
    std::size_t lines = 0;
    // What is written around each entry (a scheme, a login), where the run keeps it; else null.
    // The window has no use for it; a command line writes it.
    const KeptForm* forms = nullptr;

    // Calls opened(name) for the file it opens, entry(i) for each new entry and lineEnd() after
    // each line, in the steps' order.
    template <class Opened, class Entry, class LineEnd>
    void forEachStep(Opened&& opened, Entry&& entry, LineEnd&& lineEnd) const
    {
        if (opensFile) {
            opened(*opensFile);
        }
        std::size_t i = 0;
        for (std::size_t line = 0; line <= lines; ++line) {
            for (const std::size_t end = line < lines ? lineEnds[line] : count; i < end; ++i) {
                if (isNew[i]) {
                    entry(i);
                }
            }
            if (line < lines) {
                lineEnd();
            }
        }
    }
};

// What a run needs of the window: its UI steps, each finished on the window's thread before the
// call returns (or, where the window batches them, before anything the run reads afterwards), and
// its reads, each answered by the window's thread.
//
// Once the window is gone every call throws RunAborted, which ends the run quietly.
class HarvestUi
{
public:
    virtual ~HarvestUi() = default;

    virtual void BeginRun() = 0;
    virtual void ShowScanning() = 0;
    virtual void SetProgressMax(std::size_t maximum) = 0;
    virtual void StepProgress() = 0;
    virtual void ShowCurrentFile(std::string_view name) = 0;
    virtual void ShowParsingText() = 0;
    virtual void PasteClipboard() = 0;
    // The entry's text, appended as a new last line of the result list.
    virtual void AddResult(std::string_view entry) = 0;
    // New entries with the lines they close, at once: exactly the AddResult and StepProgress steps
    // that EntryBatch lists, in its order, unless the window takes them together.
    virtual void ShowBatch(const EntryBatch& batch);
    virtual void EnableStart() = 0;
    // Closing status and message; unreadFiles counts the source files that could not be read.
    virtual void FinishRun(std::size_t unreadFiles) = 0;
    // A source file of a Folder run that could not be read (whole), and why, told once it has been
    // tried, before the next file's steps. The window has no use for it; a command line warns per
    // file.
    virtual void FileUnreadable(std::string_view /*path*/, std::error_code /*cause*/) { }
    // An error that ended the run; the window shows it in its error box.
    virtual void ShowError(std::string_view message) = 0;

    virtual SourceMode selectedSource() = 0;
    // The folder the user picked, or nothing when the picker was cancelled.
    virtual std::optional<std::string> pickFolder() = 0;
    // The text of a box as it is at this moment, which the run then reads itself: the same object
    // for as long as the box does not change; nothing where there is none, or once the run is to
    // read no more of it. A stream's box (StreamText) holds the lines read so far from those the
    // run has yet to take, and gives the next ones once the run has taken those it holds.
    virtual std::shared_ptr<const BoxText> readText(TextBox /*box*/) { return nullptr; }
};

// One harvest: reads the chosen source and reports through the window's steps, in their order.
class HarvestRun
{
public:
    explicit HarvestRun(HarvestUi& ui);
    // A Folder run over paths the user gave (dropped on the window, named on a command line), in
    // their order, without asking for the source or a folder: a folder brings the source files
    // below it by the usual rules, any other path is taken as a source whatever its name and size,
    // and a path that does not exist or cannot be read counts as a file that could not be read.
    HarvestRun(HarvestUi& ui, std::vector<std::string> paths);

    // The whole run, from BeginRun to its end. RunAborted from the window ends it silently.
    void Execute();

    // Threads, chunks and the stop token (see RunOptions); a run stopped through its token ends
    // as when the window has gone.
    void setOptions(RunOptions options) { m_options = std::move(options); }
    static std::size_t defaultThreads();

    // About how much of a box's text one batch holds.
    static constexpr std::size_t BatchUnits = std::size_t {1} << 21;

private:
    void runFolder();
    void runPaths();
    void harvestFiles(const std::vector<std::string>& sourceFiles);
    // The files of a --keep run read and scanned ahead by helpers, a big one in pieces; false
    // when no helper could be started, nothing being read then.
    bool keepAhead(const std::vector<std::string>& sourceFiles, const std::function<void(const std::string&)>& opened,
                   const std::function<void(const std::string&, std::error_code)>& unreadable);
    void runText(TextBox box);
    void finish();
    std::size_t threads() const;
    // Ends the run (RunAborted) once it has been asked to stop.
    void throwIfStopped() const;

    HarvestUi& m_ui;
    std::optional<std::vector<std::string>> m_paths;
    RunOptions m_options;
    std::size_t m_unreadFiles = 0;
};

} // namespace talvento
