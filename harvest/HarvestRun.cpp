#include "harvest/HarvestRun.h"

#include "harvest/EntryReader.h"
#include "harvest/FoundSet.h"
#include "harvest/KeepAhead.h"
#include "harvest/LineBatches.h"
#include "harvest/PairFinder.h"
#include "harvest/ProxyEntry.h"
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
            runText(TextBox::MemoTemp);
            break;
        case SourceMode::Clipboard:
            m_ui.PasteClipboard();
            runText(TextBox::MemoClTemp);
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

namespace {

// With pairs, a text's lines go through the merge in order, each followed by a line feed: a
// line's text, then its entries found whole, then what the merge settles before the line's end,
// for which line the settled entries count.
void settlePairs(PairMerge& merge, const ScannedLines& batch, std::uint64_t& textAt, ScannedLines& settled)
{
    settled.clear();
    std::size_t entry = 0;
    std::size_t start = 0;
    for (std::size_t line = 0; line < batch.lineEnds.size(); ++line) {
        const std::size_t end = batch.textEnds[line];
        merge.feed(std::string_view(batch.text).substr(start, end - start));
        for (; entry < batch.lineEnds[line]; ++entry) {
            merge.plain(textAt + batch.places[entry], batch.entries[entry]);
        }
        merge.release(textAt + end, settled.entries);
        settled.lineEnds.push_back(settled.entries.size());
        start = end;
    }
    textAt += batch.text.size();
}

} // namespace

void HarvestRun::runText(TextBox box)
{
    std::shared_ptr<const BoxText> text = m_ui.readText(box);
    if (text != nullptr && text->lineCount() > 0) {
        m_ui.SetProgressMax(text->lineCount());
        m_ui.ShowParsingText();
        RunSink sink(m_ui, m_options);
        // keep finds the entries itself, with what is written around them, in the lines' text.
        KeepScanner* const keep = m_options.keep;
        std::optional<PairMerge> pairs;
        if (m_options.pairs && keep == nullptr) {
            pairs.emplace();
        }
        const LinesFor what = keep != nullptr ? LinesFor::Text : pairs ? LinesFor::Pairs : LinesFor::Entries;
        LineBatches ahead(BatchUnits, threads() > 1, m_options.stop, what);
        ahead.start(text, text->lineStart(0));
        ScannedLines batch;
        ScannedLines settled;
        std::uint64_t textAt = 0;
        std::size_t line = 0;
        while (ahead.next(batch)) {
            throwIfStopped();
            if (keep != nullptr) {
                keep->feed(batch.text);
            }
            if (pairs) {
                settlePairs(*pairs, batch, textAt, settled);
                sink.take(settled.entries, settled.lineEnds);
            } else {
                sink.take(batch.entries, batch.lineEnds);
            }
            line += batch.lineEnds.size();
            // The box is asked for its text anew batch by batch, so edits made during the run
            // count for the lines that are not yet read, and for how many lines the run reads; a
            // stream's next lines come once the run has taken those before.
            std::shared_ptr<const BoxText> now = m_ui.readText(box);
            if (now == nullptr) {
                break;
            }
            if (now != text) {
                text = std::move(now);
                ahead.start(text, text->lineStart(line));
            }
        }
        if (pairs) {
            settled.clear();
            pairs->finish(settled.entries);
            sink.take(settled.entries);
        }
        if (keep != nullptr) {
            keep->finish();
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
