// harvest-files [--count] [--threads N] PATH...: one Folder run over files and folders with the
// real engine and the window's own run, for timing it and for checking it against other tools.
// Prints each new entry on its own line, or with --count only how many there were.

#include "harvest/HarvestRun.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace talvento;

// Collects output and hands it to the kernel in large writes: a harvest can print millions of
// short lines, and a call per line would cost more than finding them.
class OutputBuffer
{
public:
    static constexpr std::size_t Capacity = std::size_t {1} << 20;

    OutputBuffer() { m_data.reserve(Capacity); }

    void line(std::string_view text)
    {
        if (m_data.size() + text.size() + 1 > Capacity) {
            flush();
        }
        m_data.append(text);
        m_data.push_back('\n');
    }

    // False once a write has failed; later output is dropped.
    bool flush()
    {
        std::size_t done = 0;
        while (m_ok && done < m_data.size()) {
            const ssize_t wrote = ::write(STDOUT_FILENO, m_data.data() + done, m_data.size() - done);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                std::fprintf(stderr, "harvest-files: cannot write the output: %s\n", std::strerror(errno));
                m_ok = false;
                break;
            }
            done += static_cast<std::size_t>(wrote);
        }
        m_data.clear();
        return m_ok;
    }

private:
    std::string m_data;
    bool m_ok = true;
};

int usage()
{
    std::fputs("usage: harvest-files [--count] [--threads N] PATH...\n"
               "Harvests the files given and the source files below the folders given; prints each new\n"
               "entry on its own line, or with --count only their number. --threads 1 reads on the\n"
               "run's own thread only; the default is one thread per core.\n",
               stderr);
    return 2;
}

// The run's window on a command line: entries to standard output, a warning per unreadable file.
class CommandLineUi : public HarvestUi
{
public:
    explicit CommandLineUi(bool countOnly)
        : m_countOnly(countOnly)
    {
    }

    void BeginRun() override { }
    void ShowScanning() override { }
    void SetProgressMax(std::size_t) override { }
    void StepProgress() override { }
    void ShowCurrentFile(std::string_view) override { }
    void ShowParsingText() override { }
    void PasteClipboard() override { }
    void AddResult(std::string_view entry) override
    {
        ++m_results;
        if (!m_countOnly) {
            m_output.line(entry);
        }
    }
    void EnableStart() override { }
    void FinishRun(std::size_t) override { }
    void ShowError(std::string_view message) override
    {
        std::fprintf(stderr, "harvest-files: %.*s\n", static_cast<int>(message.size()), message.data());
        m_failed = true;
    }
    void FileUnreadable(std::string_view path, std::error_code cause) override
    {
        std::fprintf(stderr, "harvest-files: cannot read %.*s: %s\n", static_cast<int>(path.size()), path.data(),
                     cause.message().c_str());
    }

    SourceMode selectedSource() override { return SourceMode::Folder; }
    std::optional<std::string> pickFolder() override { return std::nullopt; }

    // The exit status.
    int end()
    {
        if (m_countOnly) {
            std::printf("%zu\n", m_results);
            return std::fflush(stdout) == 0 && !m_failed ? 0 : 1;
        }
        return m_output.flush() && !m_failed ? 0 : 1;
    }

private:
    bool m_countOnly;
    bool m_failed = false;
    std::size_t m_results = 0;
    OutputBuffer m_output;
};

} // namespace

int main(int argc, char** argv)
{
    bool countOnly = false;
    std::size_t threads = 0;
    std::vector<std::string> paths;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--count") {
            countOnly = true;
        } else if (options && arg == "--threads" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), threads);
            if (error != std::errc() || end != value.data() + value.size() || threads == 0) {
                return usage();
            }
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            return usage();
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.empty()) {
        return usage();
    }

    CommandLineUi ui(countOnly);
    HarvestRun run(ui, std::move(paths));
    RunOptions runOptions;
    runOptions.threads = threads;
    run.setOptions(std::move(runOptions));
    run.Execute();
    return ui.end();
}
