// harvest-files [--count] PATH...: one harvest over files and folders with the real engine, for
// timing it and for checking it against other tools. Prints each new entry on its own line, or
// with --count only how many there were.

#include "harvest/FileHarvester.h"
#include "harvest/ProxyRecognizer.h"
#include "harvest/SourceFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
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
    std::fputs("usage: harvest-files [--count] PATH...\n"
               "Harvests the files given and the source files below the folders given; prints each new\n"
               "entry on its own line, or with --count only their number.\n",
               stderr);
    return 2;
}

bool isFolder(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    bool countOnly = false;
    std::vector<std::string> paths;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--count") {
            countOnly = true;
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            return usage();
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.empty()) {
        return usage();
    }

    // Folders bring their source files in place; a file named on the command line is taken
    // whatever its name or size.
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        if (isFolder(path)) {
            ScanFolder(path, files);
        } else {
            files.push_back(path);
        }
    }

    ProxyRecognizer recognizer;
    FileHarvester harvester;
    OutputBuffer output;
    auto report = [&](std::string_view entry, bool isNew) {
        if (isNew && !countOnly) {
            output.line(entry);
        }
    };
    for (const std::string& file : files) {
        errno = 0;
        if (!harvester.harvest(file, recognizer, report, [] {})) {
            std::fprintf(stderr, "harvest-files: cannot read %s%s%s\n", file.c_str(), errno != 0 ? ": " : "",
                         errno != 0 ? std::strerror(errno) : "");
        }
    }
    if (countOnly) {
        std::printf("%zu\n", recognizer.found().size());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return output.flush() ? 0 : 1;
}
