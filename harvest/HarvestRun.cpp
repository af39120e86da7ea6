#include "harvest/HarvestRun.h"

#include "harvest/EntryReader.h"
#include "harvest/FoundSet.h"
#include "harvest/KeepAhead.h"
#include "harvest/LineBatches.h"
#include "harvest/PairFinder.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyRecognizer.h"
#include "harvest/ReadAhead.h"
#include "harvest/SourceFiles.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace talvento {

void HarvestUi::ShowBatch(const EntryBatch& batch)
{
    char text[ProxyEntry::MaxLength];
    batch.forEachStep(
        [this](std::string_view file) {
            StepProgress();
            ShowCurrentFile(file);
        },
        [&](std::size_t i) { AddResult(std::string_view(text, ProxyEntry::fromBits(batch.entries[i]).write(text))); },
        [this] { StepProgress(); });
}

HarvestRun::HarvestRun(HarvestUi& ui)
    : m_ui(ui)
{
}

HarvestRun::HarvestRun(HarvestUi& ui, std::vector<std::string> paths)
    : m_ui(ui)
    , m_paths(std::move(paths))
{
}

void HarvestRun::Execute()
{
    try {
        m_ui.BeginRun();
        if (m_paths) {
            runPaths();
            return;
        }
        switch (m_ui.selectedSource()) {
        case SourceMode::Folder:
            runFolder();
            break;
        case SourceMode::Text:
            runTextBox(TextBox::MemoTemp);
            break;
        case SourceMode::Clipboard:
            m_ui.PasteClipboard();
            runTextBox(TextBox::MemoClTemp);
            break;
        }
    } catch (const RunAborted&) {
        // The window has gone; nothing is left to tell.
    } catch (const std::exception& error) {
        // An unexpected failure still ends the run in order, so "Start" works again.
        try {
            m_ui.EnableStart();
            m_ui.ShowError(error.what());
        } catch (const RunAborted&) {
        }
    }
}

void HarvestRun::runFolder()
{
    const std::optional<std::string> folder = m_ui.pickFolder();
    if (!folder) {
        m_ui.EnableStart();
        return;
    }
    std::vector<std::string> sourceFiles;
    m_ui.ShowScanning();
    ScanFolder(*folder, sourceFiles, m_options.stop);
    throwIfStopped();
    harvestFiles(sourceFiles);
}

void HarvestRun::runPaths()
{
    std::vector<std::string> sourceFiles;
    m_ui.ShowScanning();
    for (const std::string& path : *m_paths) {
        // A path that cannot be looked at stays in the list, so its failure is told and counted.
        const platform::Result<platform::FileStatus> status = platform::fileStatus(path);
        if (status && status->kind == platform::FileKind::Folder) {
            ScanFolder(path, sourceFiles, m_options.stop, m_options.decode, m_options.pairs);
        } else {
            sourceFiles.push_back(path);
        }
        throwIfStopped();
    }
    // Paths were given, so the run is seen to its end even when they hold no source: a drop that
    // ended unseen would look as if the window had not taken it.
    if (sourceFiles.empty()) {
        finish();
        return;
    }
    harvestFiles(sourceFiles);
}

std::size_t HarvestRun::defaultThreads()
{
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

std::size_t HarvestRun::threads() const
{
    return m_options.threads == 0 ? defaultThreads() : m_options.threads;
}

void HarvestRun::throwIfStopped() const
{
    if (m_options.stop.stop_requested()) {
        throw RunAborted();
    }
}

namespace {

// Takes a run's entries in order through its found set, a batch at a time so that their look-ups
// overlap, and on to the window with the lines they close.
class RunSink
{
public:
    // Through the options' set, when given, else through a set of its own.
    RunSink(HarvestUi& ui, const RunOptions& options)
        : m_ui(ui)
        , m_found(options.found)
    {
        if (m_found == nullptr) {
            m_own = std::make_unique<FoundSet>();
            m_found = m_own.get();
        }
        m_found->setStop(options.stop);
    }

    // A file whose steps go with its first entries, or alone once it ends with none.
    void open(const std::string& path)
    {
        flush();
        m_opens = platform::fileNamePart(path);
    }

    // The steps of a file opened whose entries have not come.
    void flush()
    {
        if (m_opens) {
            m_ui.ShowBatch({.opensFile = std::exchange(m_opens, std::nullopt)});
        }
    }

    // Entries that close no line: a file's, or those that the end of a text settles.
    void take(const std::vector<std::uint64_t>& entries)
    {
        if (insert(entries) > 0 || m_opens) {
            m_ui.ShowBatch({.opensFile = std::exchange(m_opens, std::nullopt),
                            .entries = entries.data(),
                            .isNew = m_isNew.get(),
                            .count = entries.size()});
        }
    }

    // Lines of a text box whose entries are entries[0, lineEnds[0]), [lineEnds[0], lineEnds[1]) ...
    void take(const std::vector<std::uint64_t>& entries, const std::vector<std::size_t>& lineEnds)
    {
        insert(entries);
        m_ui.ShowBatch({.entries = entries.data(),
                        .isNew = m_isNew.get(),
                        .count = entries.size(),
                        .lineEnds = lineEnds.data(),
                        .lines = lineEnds.size()});
    }

private:
    // Marks which of the entries are new; how many are.
    std::size_t insert(const std::vector<std::uint64_t>& entries)
    {
        if (entries.size() > m_isNewSize) {
            m_isNewSize = std::max(entries.size(), m_isNewSize * 2);
            m_isNew = std::make_unique<bool[]>(m_isNewSize);
        }
        return m_found->insertBatch(entries.data(), entries.size(), m_isNew.get());
    }

    HarvestUi& m_ui;
    std::optional<std::string_view> m_opens;
    std::unique_ptr<FoundSet> m_own;
    FoundSet* m_found;
    std::unique_ptr<bool[]> m_isNew;
    std::size_t m_isNewSize = 0;
};

} // namespace

void HarvestRun::harvestFiles(const std::vector<std::string>& sourceFiles)
{
    if (sourceFiles.empty()) {
        m_ui.EnableStart();
        return;
    }
    m_ui.SetProgressMax(sourceFiles.size());

    RunSink sink(m_ui, m_options);
    // Progress and the file's name come once the file is open and its first piece read, with its
    // first entries; a file that could not be read is told after all it gave.
    const auto opened = [&](const std::string& path) { sink.open(path); };
    const auto unreadable = [&](const std::string& path, std::error_code cause) {
        sink.flush();
        ++m_unreadFiles;
        m_ui.FileUnreadable(path, cause);
    };

    // Every file read is closed before the run is seen to end, and after the read-ahead's helpers.
    platform::LateCloses closes;
    // keep's entries go to its own list, so a file's steps go ahead of them at once.
    const auto keepOpened = [&](const std::string& path) {
        sink.open(path);
        sink.flush();
    };
    if (m_options.keep != nullptr && !m_options.pairs && !m_options.decode && threads() > 1
        && keepAhead(sourceFiles, keepOpened, unreadable)) {
        closes.finish();
        finish();
        return;
    }
    std::optional<ReadAhead> ahead;
    if (threads() > 1 && m_options.keep == nullptr) {
        // A big file's chunks are jobs like files, so even one file keeps every helper busy; a
        // helper with nothing left to take ends at once.
        ahead.emplace(sourceFiles, threads() - 1, m_options);
    }
    if (ahead && ahead->helpers() > 0) {
        std::vector<std::uint64_t> entries;
        for (std::size_t index = 0; index < sourceFiles.size(); ++index) {
            AheadNext next = ahead->next(index, entries);
            opened(sourceFiles[index]);
            for (; next == AheadNext::Entries; next = ahead->next(index, entries)) {
                throwIfStopped();
                sink.take(entries);
            }
            sink.flush();
            if (next == AheadNext::Unreadable) {
                unreadable(sourceFiles[index], ahead->cause(index));
            }
        }
    } else {
        ahead.reset();
        EntryReader reader(m_options.decode, m_options.pairs);
        for (const std::string& path : sourceFiles) {
            bool isOpen = false;
            const std::error_code cause = reader.read(
                path,
                [&](const std::vector<std::uint64_t>& entries) {
                    throwIfStopped();
                    if (!isOpen) {
                        isOpen = true;
                        opened(path);
                    }
                    sink.take(entries);
                },
                m_options.keep);
            if (cause) {
                unreadable(path, cause);
            }
        }
    }
    ahead.reset();
    closes.finish();
    finish();
}

bool HarvestRun::keepAhead(const std::vector<std::string>& sourceFiles,
                           const std::function<void(const std::string&)>& opened,
                           const std::function<void(const std::string&, std::error_code)>& unreadable)
{
    KeepAhead ahead(sourceFiles, threads() - 1, m_options);
    if (ahead.helpers() == 0) {
        return false;
    }
    const KeepScanner::OnEntry& tell = m_options.keep->onEntry();
    KeepAhead::Piece piece;
    std::size_t file = SIZE_MAX;
    // After a file's text ended (a NUL byte, a failed read), its later pieces are not read.
    bool ended = false;
    while (ahead.next(piece)) {
        throwIfStopped();
        if (piece.file != file) {
            file = piece.file;
            ended = false;
            opened(sourceFiles[file]);
        }
        if (ended) {
            continue;
        }
        if (const KeepScanner::OnPiece& take = m_options.keep->onPiece()) {
            take(piece.kept);
        } else {
            for (const KeptPiece::Record& record : piece.kept.records()) {
                tell(ProxyEntry::fromBits(record.entry), record.form == 0 ? KeptForm {} : piece.kept.form(record.form));
            }
        }
        if (piece.cause) {
            unreadable(sourceFiles[file], piece.cause);
        }
        ended = piece.ended;
    }
    throwIfStopped();
    return true;
}

void HarvestRun::runTextBox(TextBox box)
{
    if (std::shared_ptr<const BoxText> text = m_ui.readText(box)) {
        runBoxText(box, std::move(text));
        return;
    }
    const std::size_t count = m_ui.lineCount(box);
    if (count > 0) {
        m_ui.SetProgressMax(count);
        m_ui.ShowParsingText();
        RunSink sink(m_ui, m_options);
        std::vector<std::uint64_t> entries;
        std::vector<std::size_t> lineEnds;
        // With pairs, the lines are read as one text, each with a line feed after it; an entry
        // counts for the line in which it is settled.
        std::optional<PairMerge> pairs;
        if (m_options.pairs) {
            pairs.emplace();
        }
        std::uint64_t lineAt = 0;
        // The box is read anew batch by batch, so edits made during the run count for the lines
        // that are not yet read.
        for (std::size_t i = 0;;) {
            throwIfStopped();
            const std::vector<std::string> lines = m_ui.readLines(box, i, LineBatch);
            if (lines.empty()) {
                break;
            }
            entries.clear();
            lineEnds.clear();
            for (const std::string& line : lines) {
                if (pairs) {
                    pairs->feed(line);
                    pairs->feed("\n");
                }
                ProxyScanner::scanAll(line, [&](const Candidate& c) {
                    if (!c.valid) {
                        return;
                    }
                    const std::uint64_t entry
                        = ProxyEntry::pack(std::string_view(line).substr(c.begin, c.end - c.begin)).bits();
                    if (pairs) {
                        pairs->plain(lineAt + c.begin, entry);
                    } else {
                        entries.push_back(entry);
                    }
                });
                if (pairs) {
                    lineAt += line.size() + 1;
                    pairs->release(lineAt, entries);
                }
                lineEnds.push_back(entries.size());
            }
            sink.take(entries, lineEnds);
            i += lines.size();
        }
        if (pairs) {
            entries.clear();
            pairs->finish(entries);
            sink.take(entries);
        }
    }
    finish();
}

void HarvestRun::runBoxText(TextBox box, std::shared_ptr<const BoxText> text)
{
    if (text->lineCount() > 0) {
        m_ui.SetProgressMax(text->lineCount());
        m_ui.ShowParsingText();
        RunSink sink(m_ui, m_options);
        LineBatches ahead(BatchUnits, threads() > 1, m_options.stop);
        ahead.start(text, 0);
        ScannedLines batch;
        std::size_t line = 0;
        while (ahead.next(batch)) {
            throwIfStopped();
            sink.take(batch.entries, batch.lineEnds);
            line += batch.lineEnds.size();
            // The box is asked for its text anew batch by batch, so edits made during the run
            // count for the lines that are not yet read, and for how many lines the run reads.
            std::shared_ptr<const BoxText> now = m_ui.readText(box);
            if (now == nullptr) {
                break;
            }
            if (now != text) {
                text = std::move(now);
                ahead.start(text, text->lineStart(line));
            }
        }
    }
    text.reset();
    finish();
}

void HarvestRun::finish()
{
    m_ui.EnableStart();
    m_ui.FinishRun(m_unreadFiles);
}

} // namespace talvento
