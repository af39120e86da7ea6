#include "harvest/SourceFiles.h"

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

namespace {

// A name that does not begin with "." and ends in extension, in any ASCII letter case.
bool hasExtension(std::string_view name, std::string_view extension)
{
    if (name.size() <= extension.size() || name.front() == '.') {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), [](char c, char e) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == e;
    });
}

// Links followed through folders of unknown identity on one path down from the picked folder, at
// most: where "entered once" cannot tell folders apart, this ends a link loop.
constexpr int MaxUnknownLinks = 8;

// A folder whose listing has begun, and the next of its entries to look at.
struct Level
{
    std::string folder;
    std::vector<platform::FolderEntry> entries;
    std::size_t next = 0;
    int unknownLinks = 0;
    // Of the folder's id: that of the entries the listing gives ids for.
    std::uint64_t volume = 0;
};

// The walk, depth first in listing order. The folders from the picked one down to the one being
// listed stand in a list on the heap rather than on the thread's stack, so no depth of tree (a
// path of 32,767 characters holds thousands of folders) can overflow it.
class FolderWalk
{
public:
    FolderWalk(std::vector<std::string>& sourceFiles, const std::stop_token& stop, bool withMhtml, bool withPairs)
        : m_sourceFiles(sourceFiles)
        , m_stop(stop)
        , m_withMhtml(withMhtml)
        , m_withPairs(withPairs)
    {
    }

    void run(const std::string& folder)
    {
        enter(folder, 0);
        while (!m_levels.empty()) {
            Level& level = m_levels.back();
            if (level.next == level.entries.size()) {
                m_levels.pop_back();
                continue;
            }
            const platform::FolderEntry& entry = level.entries[level.next++];
            if (entry.name.front() == '.') {
                continue;
            }
            std::string path = platform::childPath(level.folder, entry.name);
            if (entry.isFolder) {
                platform::FileId listed = entry.id;
                listed.volume = level.volume;
                // enter() may move the levels, and with them this entry.
                enter(std::move(path), level.unknownLinks + (entry.isLink ? 1 : 0), listed);
            } else if (entry.size > MaxIgnoredSize
                       && (isSourceFileName(entry.name) || (m_withMhtml && hasExtension(entry.name, ".mhtml"))
                           || (m_withPairs
                               && (hasExtension(entry.name, ".json") || hasExtension(entry.name, ".tsv"))))) {
                m_sourceFiles.push_back(std::move(path));
            }
        }
    }

private:
    // Lists folder and makes it the level being walked, unless it was entered before. A folder
    // is entered once, however many links lead to it, so a link back to an ancestor ends; it
    // counts as entered only once its listing has begun, since a compatibility junction of
    // Windows opens but refuses to be listed, and the folder it leads to must still be entered by
    // its own name. A folder of unknown identity is entered whenever it is met, within the bound
    // on links. listed: the folder's id as its parent's listing gave it, if it did; else the folder
    // is asked (on Windows an open and a look at the volume, which under Wine is a round trip to
    // another process).
    void enter(std::string folder, int links, platform::FileId listed = {})
    {
        if (m_stop.stop_requested()) {
            return;
        }
        platform::FileId id = listed;
        if (!id.known()) {
            const platform::Result<platform::FileStatus> status = platform::fileStatus(folder);
            if (!status || status->kind != platform::FileKind::Folder) {
                return;
            }
            id = status->id;
        }
        const bool known = id.known();
        if (known ? m_entered.contains(id) : links > MaxUnknownLinks) {
            return;
        }
        Level level {std::move(folder), {}, 0, known ? 0 : links, id.volume};
        // A listing that fails part-way keeps what it gave.
        if (platform::listFolder(level.folder, level.entries) && level.entries.empty()) {
            return;
        }
        if (known) {
            m_entered.insert(id);
        }
        m_levels.push_back(std::move(level));
    }

    std::vector<std::string>& m_sourceFiles;
    const std::stop_token& m_stop;
    bool m_withMhtml;
    bool m_withPairs;
    std::set<platform::FileId> m_entered;
    std::vector<Level> m_levels;
};

} // namespace

void ScanFolder(const std::string& folder, std::vector<std::string>& sourceFiles, std::stop_token stop, bool withMhtml,
                bool withPairs)
{
    FolderWalk(sourceFiles, stop, withMhtml, withPairs).run(folder);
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

} // namespace talvento
