#include "harvest/SourceFiles.h"

#include "harvest/LineBreaks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace talvento {

namespace fs = std::filesystem;

bool isSourceFileName(std::string_view name)
{
    if (name.empty() || name.front() == '.') {
        return false;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string extension(name.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    static constexpr std::array<std::string_view, 5> Extensions = {".txt", ".htm", ".html", ".mht", ".csv"};
    return std::find(Extensions.begin(), Extensions.end(), extension) != Extensions.end();
}

std::string_view fileNamePart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

using FolderId = std::pair<dev_t, ino_t>;

struct Entry
{
    std::string name;
    bool isFolder = false;
    std::uintmax_t size = 0;
};

std::string childPath(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') && folder.find_first_not_of('/') == std::string::npos ? folder + name
                                                                                       : folder + '/' + name;
}

void scanInto(const std::string& folder, std::vector<std::string>& sourceFiles, std::set<FolderId>& entered)
{
    struct stat info
    {
    };
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)
        || !entered.insert({info.st_dev, info.st_ino}).second) {
        return;
    }

    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& dirEntry = *it;
        Entry entry;
        entry.name = dirEntry.path().filename().string();
        std::error_code entryError;
        entry.isFolder = dirEntry.is_directory(entryError);
        if (!entry.isFolder && !entryError) {
            entry.size = dirEntry.file_size(entryError);
        }
        // An entry that cannot be looked at (a dangling link, say) is no source and no folder.
        if (!entryError) {
            entries.push_back(std::move(entry));
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const Entry& entry : entries) {
        if (entry.name.front() == '.') {
            continue;
        }
        const std::string path = childPath(folder, entry.name);
        if (entry.isFolder) {
            scanInto(path, sourceFiles, entered);
        } else if (entry.size > MaxIgnoredSize && isSourceFileName(entry.name)) {
            sourceFiles.push_back(path);
        }
    }
}

} // namespace

void ScanFolder(const std::string& folder, std::vector<std::string>& sourceFiles)
{
    std::set<FolderId> entered;
    scanInto(folder, sourceFiles, entered);
}

SourceReader::SourceReader(std::size_t headroom)
    : m_headroom(headroom)
    , m_buffer(headroom + PieceSize)
{
}

bool SourceReader::read(const std::string& path, const std::function<void(char*, std::size_t)>& onPiece)
{
    // Non-blocking, so that a pipe or a device that happens to carry a source name never stalls the
    // run; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    // Closed however the reading ends, also when onPiece throws (a run that ends mid-file).
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char* const piece = m_buffer.data() + m_headroom;
    while (ok) {
        const ssize_t got = ::read(fd, piece, PieceSize);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        auto length = static_cast<std::size_t>(got);
        const void* nul = std::memchr(piece, '\0', length);
        if (nul != nullptr) {
            length = static_cast<std::size_t>(static_cast<const char*>(nul) - piece);
        }
        if (length > 0) {
            onPiece(piece, length);
        }
        if (nul != nullptr) {
            break;
        }
    }
    return ok;
}

void LineSplitter::feed(std::string_view piece, const std::function<void(std::string_view)>& onLine)
{
    if (m_ended) {
        return;
    }
    const LinesCut cut = cutLines(piece, m_afterCr, [&](std::size_t begin, std::size_t end) {
        const std::string_view line = piece.substr(begin, end - begin);
        if (m_hasPartial) {
            m_partial.append(line);
            onLine(m_partial);
            m_partial.clear();
            m_hasPartial = false;
        } else {
            onLine(line);
        }
    });
    if (cut.rest < cut.end) {
        m_partial.append(piece.substr(cut.rest, cut.end - cut.rest));
        m_hasPartial = true;
    }
    m_afterCr = cut.afterCr;
    m_ended = cut.ended;
}

void LineSplitter::finish(const std::function<void(std::string_view)>& onLine)
{
    if (m_hasPartial) {
        onLine(m_partial);
    }
    m_partial.clear();
    m_hasPartial = false;
    m_afterCr = false;
    m_ended = false;
}

} // namespace talvento
