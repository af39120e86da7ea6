// talvento-harvest [OPTION...] [--] [PATH...]: the harvest of the window without a window, for
// scripts. See helpText() and the manual page.

#include "cli/CommandLine.h"
#include "cli/ConsoleUi.h"
#include "harvest/FoundSet.h"
#include "harvest/HarvestRun.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "results/ResultStore.h"
#include "talvento/Config.h"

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

int harvest(const CommandLine& line)
{
    ProgressLine progress(platform::useTerminalControls(platform::StandardStream::Error));
    const bool keep = line.order != OutputOrder::Found || line.outputFile.has_value();
    EntrySink sink(keep, progress);
    const std::vector<InputRun> runs = inputRuns(line.paths.empty() ? std::vector<std::string> {"-"} : line.paths);
    // One set for the whole command: across its runs an entry is new only once.
    FoundSet found;
    RunOptions options;
    options.found = &found;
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
            InputLines lines([&](char* buffer, std::size_t size) {
                return named ? stream.read(buffer, size) : platform::readStandardInput(buffer, size);
            });
            ConsoleUi ui(sink, progress, &lines);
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
    progress.clear();

    if (!keep) {
        return sink.flush() ? status : outputFailed(sink, progress, status);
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
            saveResultFile(*line.outputFile, entries);
        } catch (const std::exception& error) {
            warn(error.what(), progress);
            return Failure;
        }
        return status;
    }
    return sink.write(entries) ? status : outputFailed(sink, progress, status);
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
