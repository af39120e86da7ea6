#pragma once

#include "harvest/HarvestRun.h"
#include "harvest/KeptForm.h"
#include "harvest/StreamText.h"
#include "results/ResultStore.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvento {

class ListFilter;
class ListFormat;
class ProgressLine;

// Where the new entries go: straight to standard output in large writes, or kept in the list that
// the window keeps, to be sorted or saved at the end as the window does.
class EntrySink
{
public:
    enum class State
    {
        Open,
        // The reader went away (EPIPE): the program ends quietly.
        Closed,
        Failed
    };

    // progress is cleared before each write, so that a terminal shows the entries on lines of their own.
    EntrySink(bool keep, ProgressLine& progress);

    // The list options: each entry passes the filter, and the list is written in the format; either
    // may be null. Set before the first entry.
    void setList(ListFilter* filter, ListFormat* format);

    // Kept entries are dropped: the run's found set holds them.
    void discard() { m_discard = true; }

    bool keeps() const { return m_keep; }
    // Kept: appends the entry to the list.
    void keep(ProxyEntry entry);
    // Not kept: writes the entry as a line. Throws RunAborted once the output can take
    // nothing more, which ends the run.
    void add(ProxyEntry entry);
    // Writes what is buffered; false once the output has closed or failed.
    bool flush();
    // Not kept: writes what ends the list in the format, then flushes.
    bool finish();
    // Writes the list's lines, one a line, through the same buffer.
    bool write(const ResultStore& list);
    // The list in the format, as standard output would carry it.
    std::string formatted(const ResultStore& list);

    ResultStore& kept();
    State state() const { return m_state; }
    // Why a write failed.
    std::error_code error() const { return m_error; }

private:
    static constexpr std::size_t Capacity = std::size_t {1} << 20;

    // Buffers a line, writing the buffer out first when full; false once the output is gone.
    bool put(std::string_view line);
    bool putEntry(ProxyEntry entry);
    // Passes the entries held for the filter on; false once the output is gone.
    bool takePending();

    bool m_keep;
    bool m_discard = false;
    ListFilter* m_filter = nullptr;
    ListFormat* m_format = nullptr;
    std::vector<std::uint64_t> m_pending;
    ProgressLine& m_progress;
    ResultStore m_kept;
    std::string m_buffer;
    State m_state = State::Open;
    std::error_code m_error;
};

// A line of progress on standard error, which a terminal shows in place; at most ten a second.
class ProgressLine
{
public:
    explicit ProgressLine(bool enabled);

    bool enabled() const { return m_enabled; }
    // Shows text unless a held line was shown less than a tenth of a second ago. A line that is
    // not held gives way to the next one at once.
    void show(const std::string& text, bool hold = true);
    // Removes the line, before a warning and at the end.
    void clear();

private:
    bool m_enabled;
    bool m_shown = false;
    bool m_held = false;
    std::chrono::steady_clock::time_point m_last;
};

// Writes "talvento-harvest: message" as one line on standard error.
void warn(std::string_view message, ProgressLine& progress);

// The run's steps for a console: entries to the sink, progress and warnings to standard error.
// Without input it serves a run over paths; with input, a Text run over a stream (standard input,
// or a pipe named on the command line), whose lines are its box.
class ConsoleUi final : public HarvestUi
{
public:
    ConsoleUi(EntrySink& sink, ProgressLine& progress, StreamLines* input);

    void BeginRun() override { }
    void ShowScanning() override;
    void SetProgressMax(std::size_t maximum) override { m_maximum = maximum; }
    void StepProgress() override;
    void ShowCurrentFile(std::string_view name) override;
    void ShowParsingText() override { }
    void PasteClipboard() override { }
    void AddResult(std::string_view entry) override;
    // New entries to the sink as they come, or with their forms to keep's list.
    void ShowBatch(const EntryBatch& batch) override;
    void EnableStart() override { }
    void FinishRun(std::size_t unreadFiles) override { m_unreadFiles = unreadFiles; }
    void FileUnreadable(std::string_view path, std::error_code cause) override;
    void ShowError(std::string_view message) override { m_error = message; }

    SourceMode selectedSource() override { return m_input != nullptr ? SourceMode::Text : SourceMode::Folder; }
    std::optional<std::string> pickFolder() override { return std::nullopt; }
    // The stream's lines read so far; the next ones are read once the run has taken these, so that
    // it waits on the stream only when it has nothing else to do.
    std::shared_ptr<const BoxText> readText(TextBox box) override;

    // --keep: keep's list holds the entries, with their forms; the run's own are not written.
    void keepForms(KeepScanner* keep) { m_keep = keep; }

    std::size_t unreadFiles() const { return m_unreadFiles; }
    // An error that ended the run early.
    const std::optional<std::string>& error() const { return m_error; }

private:
    EntrySink& m_sink;
    ProgressLine& m_progress;
    StreamLines* m_input;
    std::shared_ptr<const StreamText> m_text;
    KeepScanner* m_keep = nullptr;
    std::size_t m_maximum = 0;
    std::size_t m_steps = 0;
    std::size_t m_unreadFiles = 0;
    std::optional<std::string> m_error;
};

} // namespace talvento
