#include "harvest/SourceFiles.h"

#include "harvest/LineBreaks.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Path.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <utility>

namespace talvento {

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
    return platform::fileNamePart(path);
}

namespace {

void scanInto(const std::string& folder, std::vector<std::string>& sourceFiles, std::set<platform::FileId>& entered,
              const std::stop_token& stop)
{
    if (stop.stop_requested()) {
        return;
    }
    // A folder is entered once, however many links lead to it, so a link back to an ancestor ends.
    const platform::Result<platform::FileStatus> status = platform::fileStatus(folder);
    if (!status || status->kind != platform::FileKind::Folder || entered.contains(status->id)) {
        return;
    }
    std::vector<platform::FolderEntry> entries;
    // A listing that fails part-way keeps what it gave. One refused from the start leaves the
    // folder unentered: a compatibility junction of Windows opens but refuses to be listed, and
    // the folder it leads to must still be entered by its own name.
    if (platform::listFolder(folder, entries) && entries.empty()) {
        return;
    }
    entered.insert(status->id);
    for (const platform::FolderEntry& entry : entries) {
        if (entry.name.front() == '.') {
            continue;
        }
        const std::string path = platform::childPath(folder, entry.name);
        if (entry.isFolder) {
            scanInto(path, sourceFiles, entered, stop);
        } else if (entry.size > MaxIgnoredSize && isSourceFileName(entry.name)) {
            sourceFiles.push_back(path);
        }
    }
}

} // namespace

void ScanFolder(const std::string& folder, std::vector<std::string>& sourceFiles, std::stop_token stop)
{
    std::set<platform::FileId> entered;
    scanInto(folder, sourceFiles, entered, stop);
}

SourceReader::SourceReader(std::size_t headroom)
    : m_headroom(headroom)
    , m_buffer(headroom + PieceSize)
{
}

std::error_code SourceReader::read(const std::string& path, const std::function<void(char*, std::size_t)>& onPiece)
{
    // Only a file on disk is read: a pipe or a device that happens to carry a source name would
    // stall the run. The file closes however the reading ends, also when onPiece throws.
    platform::Result<platform::File> file = platform::File::openDiskFile(path);
    if (!file) {
        return file.error();
    }
    char* const piece = m_buffer.data() + m_headroom;
    return readPieces(
               piece, PieceSize, UINT64_MAX, [&](char* buffer, std::size_t size) { return file->read(buffer, size); },
               [&](std::size_t length) { onPiece(piece, length); })
        .error;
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
