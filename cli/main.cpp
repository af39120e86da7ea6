// talvento-harvest [OPTION...] [--] [PATH...]: the harvest of the window without a window, for
// scripts. See helpText() and the manual page.

#include "cli/CommandLine.h"
#include "cli/ConsoleUi.h"
#include "harvest/HarvestRun.h"
#include "results/ResultFile.h"
#include "results/ResultList.h"
#include "talvento/Config.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using namespace talvento;

constexpr int Success = 0;
constexpr int SomeInputUnread = 1;
constexpr int Failure = 2;

// The inputs in their order: a run over each stretch of paths, a Text run for each "-".
struct InputRun
{
    bool standardInput = false;
    std::vector<std::string> paths;
};

std::vector<InputRun> inputRuns(const std::vector<std::string>& paths)
{
    std::vector<InputRun> runs;
    for (const std::string& path : paths) {
        if (path == "-") {
            runs.push_back({true, {}});
        } else {
            if (runs.empty() || runs.back().standardInput) {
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
        struct stat info
        {
        };
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        DIR* folder = ::opendir(path.c_str());
        if (folder == nullptr) {
            warn("cannot read folder '" + path + "': " + std::strerror(errno), progress);
            listable = false;
        } else {
            ::closedir(folder);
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
    warn(std::string("cannot write to standard output: ") + std::strerror(sink.error()), progress);
    return Failure;
}

int harvest(const CommandLine& line)
{
    ProgressLine progress(::isatty(STDERR_FILENO) == 1);
    const bool keep = line.order != OutputOrder::Found || line.outputFile.has_value();
    EntrySink sink(keep, progress);
    const std::vector<InputRun> runs = inputRuns(line.paths.empty() ? std::vector<std::string> {"-"} : line.paths);
    // Each run finds its own new entries; across runs an entry is new only once.
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string>* const seenByEarlierRuns = runs.size() > 1 ? &seen : nullptr;

    int status = Success;
    for (const InputRun& input : runs) {
        if (sink.state() != EntrySink::State::Open) {
            break;
        }
        if (input.standardInput) {
            InputLines lines(STDIN_FILENO);
            ConsoleUi ui(sink, progress, &lines, seenByEarlierRuns);
            HarvestRun(ui).Execute();
            if (ui.error()) {
                warn(*ui.error(), progress);
                return Failure;
            }
            if (lines.error() != 0) {
                warn(std::string("cannot read standard input: ") + std::strerror(lines.error()), progress);
                status = SomeInputUnread;
            }
        } else {
            if (!namedFoldersListable(input.paths, progress)) {
                status = SomeInputUnread;
            }
            ConsoleUi ui(sink, progress, nullptr, seenByEarlierRuns);
            HarvestRun(ui, input.paths).Execute();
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
    std::vector<std::string> entries = std::move(sink.kept());
    if (line.order == OutputOrder::ByIp) {
        entries = sortByIp(entries);
    } else if (line.order == OutputOrder::ByPort) {
        entries = sortByPort(entries);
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
    // A closed output pipe is an error of write(), seen and handled there, not a signal; a file
    // size limit is the save's error "Stream write error".
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    CommandLine line;
    try {
        line = parseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "talvento-harvest: %s (see talvento-harvest --help)\n", error.what());
        return Failure;
    }
    if (line.help || line.version) {
        const std::string text = line.help ? helpText() : "talvento-harvest " TALVENTO_VERSION "\n";
        return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? Success : Failure;
    }
    try {
        return harvest(line);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "talvento-harvest: %s\n", error.what());
        return Failure;
    }
}
