// talvento-harvest [OPTION...] [--] [PATH...]: the harvest of the window without a window, for
// scripts. See helpText() and the manual page.

#include "cli/CommandLine.h"
#include "cli/ConsoleUi.h"
#include "cli/KeptList.h"
#include "harvest/FoundSet.h"
#include "harvest/HarvestRun.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "results/ResultFile.h"
#include "results/ResultStore.h"
#include "talvento/Config.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace talvento;

constexpr int Success = 0;
constexpr int SomeInputUnread = 1;
constexpr int Failure = 2;

// The inputs in their order: a run over each stretch of paths, a Text run for each "-" and for
// each pipe or device named (paths holds its name).
struct InputRun
{
    bool stream = false;
    std::vector<std::string> paths;
};

// A pipe or a device is read to its end as a stream, as standard input is; a folder scan never
// lists one, since it could block the run.
bool isStream(const std::string& path)
{
    const platform::Result<platform::FileStatus> status = platform::fileStatus(path);
    return status && status->kind == platform::FileKind::Stream;
}

std::vector<InputRun> inputRuns(const std::vector<std::string>& paths)
{
    std::vector<InputRun> runs;
    for (const std::string& path : paths) {
        if (path == "-") {
            runs.push_back({true, {}});
        } else if (isStream(path)) {
            runs.push_back({true, {path}});
        } else {
            if (runs.empty() || runs.back().stream) {
                runs.push_back({false, {}});
            }
            runs.back().paths.push_back(path);
        }
    }
    return runs;
}

// The folder scan passes over a folder it cannot list; one named on the command line is an input
// that could not be read.
bool namedFoldersListable(const std::vector<std::string>& paths, ProgressLine& progress)
{
    bool listable = true;
    for (const std::string& path : paths) {
        const platform::Result<platform::FileStatus> status = platform::fileStatus(path);
        if (!status || status->kind != platform::FileKind::Folder) {
            continue;
        }
        std::vector<platform::FolderEntry> entries;
        if (const std::error_code error = platform::listFolder(path, entries)) {
            warn("cannot read folder '" + path + "': " + error.message(), progress);
            listable = false;
        }
    }
    return listable;
}

int outputFailed(const EntrySink& sink, ProgressLine& progress, int status)
{
    // A reader that has gone (| head) wants no more and no message.
    if (sink.state() == EntrySink::State::Closed) {
        return status;
    }
    warn("cannot write to standard output: " + sink.error().message(), progress);
    return Failure;
}

// Harvests the inputs in their order into the sink, through one set (found, when given), so that
// across the runs an entry is new only once. Failure after an error that ended a run, else whether
// all was read.
int harvestInputs(const std::vector<std::string>& paths, EntrySink& sink, ProgressLine& progress,
                  const CommandLine& line, FoundSet* found = nullptr, KeepScanner* keep = nullptr)
{
    const std::vector<InputRun> runs = inputRuns(paths.empty() ? std::vector<std::string> {"-"} : paths);
    FoundSet own;
    RunOptions options;
    options.found = found != nullptr ? found : &own;
    options.decode = line.decode;
    options.pairs = line.pairs;
    options.keep = keep;
    const auto execute = [&](HarvestRun run) {
        run.setOptions(options);
        run.Execute();
    };

    int status = Success;
    for (const InputRun& input : runs) {
        if (sink.state() != EntrySink::State::Open) {
            break;
        }
        if (input.stream) {
            const bool named = !input.paths.empty();
            const std::string what = named ? "'" + input.paths.front() + "'" : "standard input";
            platform::File stream;
            if (named) {
                platform::Result<platform::File> opened = platform::File::openStream(input.paths.front());
                if (!opened) {
                    warn("cannot read " + what + ": " + opened.error().message(), progress);
                    status = SomeInputUnread;
                    continue;
                }
                stream = std::move(*opened);
            }
            StreamLines lines([&](char* buffer, std::size_t size) {
                return named ? stream.read(buffer, size) : platform::readStandardInput(buffer, size);
            });
            ConsoleUi ui(sink, progress, &lines);
            ui.keepForms(keep);
            execute(HarvestRun(ui));
            if (ui.error()) {
                warn(*ui.error(), progress);
                return Failure;
            }
            if (lines.error()) {
                warn("cannot read " + what + ": " + lines.error().message(), progress);
                status = SomeInputUnread;
            }
        } else {
            if (!namedFoldersListable(input.paths, progress)) {
                status = SomeInputUnread;
            }
            ConsoleUi ui(sink, progress, nullptr);
            ui.keepForms(keep);
            execute(HarvestRun(ui, input.paths));
            if (ui.error()) {
                warn(*ui.error(), progress);
                return Failure;
            }
            if (ui.unreadFiles() > 0) {
                status = SomeInputUnread;
            }
        }
    }
    return status;
}

// --keep: the entries with the forms written around them, gathered whole, then sorted and
// written. Nothing of a login goes anywhere but the output.
int harvestKept(const CommandLine& line, ListFilter& filter, ProgressLine& progress)
{
    std::optional<ListFormat> format = line.format;
    KeptList list(filter, format ? &*format : nullptr);
    KeepScanner keep([&](ProxyEntry entry, const KeptForm& form) { list.add(entry, form); }, line.pairs);
    keep.takePieces([&](const KeptPiece& piece) { list.add(piece); });
    EntrySink sink(true, progress);
    sink.discard();
    const int status = harvestInputs(line.paths, sink, progress, line, nullptr, &keep);
    if (status == Failure) {
        return Failure;
    }
    progress.clear();
    list.finish();
    list.sort(line.order);
    const auto told = [&](int result) {
        if (const std::optional<std::string> summary = filter.summary()) {
            warn(*summary, progress);
        }
        return result;
    };
    if (line.outputFile) {
        try {
            saveResultBytes(*line.outputFile, list.written(format, "\r\n"), list.holdsLogin());
        } catch (const std::exception& error) {
            warn(error.what(), progress);
            return Failure;
        }
        return told(status);
    }
    std::error_code error;
    list.write(format, "\n", [&](std::string_view bytes) {
        error = platform::writeStandardOutput(bytes);
        return !error;
    });
    if (error) {
        // A reader that has gone (| head) wants no more and no message.
        if (error == std::errc::broken_pipe) {
            return status;
        }
        warn("cannot write to standard output: " + error.message(), progress);
        return Failure;
    }
    return told(status);
}

int harvest(const CommandLine& line)
{
    ProgressLine progress(platform::useTerminalControls(platform::StandardStream::Error));
    ListFilter filter(line.filter);
    // The lists to leave out come first: one that cannot be read ends the command before any
    // output, as a list written without it would pass for one written with it.
    // As found, the lists' entries are the set that finds their repeats; rewritten, they are
    // gathered and rewritten first.
    std::unique_ptr<FoundSet> excluded;
    if (!line.excludeFiles.empty() && !line.filter.normalize) {
        excluded = std::make_unique<FoundSet>();
    }
    for (const std::string& file : line.excludeFiles) {
        EntrySink listed(true, progress);
        if (excluded != nullptr) {
            listed.discard();
        }
        if (harvestInputs({file}, listed, progress, line, excluded.get()) != Success) {
            warn("--exclude: cannot use '" + file + "'", progress);
            return Failure;
        }
        if (excluded == nullptr) {
            filter.exclude(listed.kept().entries());
        }
    }
    if (excluded != nullptr) {
        filter.exclude(std::move(excluded));
    }

    if (line.keep) {
        return harvestKept(line, filter, progress);
    }
    std::optional<ListFormat> format = line.format;
    const bool keep = line.order != OutputOrder::Found || line.outputFile.has_value();
    EntrySink sink(keep, progress);
    sink.setList(filter.active() ? &filter : nullptr, format ? &*format : nullptr);
    // What the filters left out is told last, unless the reader has gone.
    const auto told = [&](int status) {
        if (const std::optional<std::string> summary = filter.summary();
            summary && sink.state() != EntrySink::State::Closed) {
            warn(*summary, progress);
        }
        return status;
    };
    const int status = harvestInputs(line.paths, sink, progress, line);
    if (status == Failure) {
        return Failure;
    }
    progress.clear();

    if (!keep) {
        return told(sink.finish() ? status : outputFailed(sink, progress, status));
    }
    // The list as the window keeps it, with the window's sorts and its save.
    ResultStore& entries = sink.kept();
    if (line.order == OutputOrder::ByIp) {
        entries.sortByIp();
    } else if (line.order == OutputOrder::ByPort) {
        entries.sortByPort();
    }
    if (line.outputFile) {
        try {
            if (format) {
                saveResultBytes(*line.outputFile, sink.formatted(entries));
            } else {
                saveResultFile(*line.outputFile, entries);
            }
        } catch (const std::exception& error) {
            warn(error.what(), progress);
            return Failure;
        }
        return told(status);
    }
    return told(sink.write(entries) ? status : outputFailed(sink, progress, status));
}

} // namespace

int main(int argc, char** argv)
{
    // A closed output pipe is an error of the write, seen and handled there; a file size limit is
    // the save's error "Stream write error".
    platform::reportOutputFailuresAsErrors();
    platform::useBinaryStandardStreams();
    // An interrupt leaves neither the console's mode nor the save's new file behind.
    platform::cleanUpOnInterrupt();

    CommandLine line;
    try {
        const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);
        line = parseCommandLine(std::vector<std::string_view>(arguments.begin(), arguments.end()));
    } catch (const std::invalid_argument& error) {
        platform::writeStandardError("talvento-harvest: " + std::string(error.what())
                                     + " (see talvento-harvest --help)\n");
        return Failure;
    }
    if (line.help || line.version) {
        const std::string text = line.help ? helpText() : "talvento-harvest " TALVENTO_VERSION "\n";
        return platform::writeStandardOutput(text) ? Failure : Success;
    }
    try {
        return harvest(line);
    } catch (const std::exception& error) {
        platform::writeStandardError("talvento-harvest: " + std::string(error.what()) + "\n");
        return Failure;
    }
}
