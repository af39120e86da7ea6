#pragma once

#include "harvest/Simd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvento {

// True for a file name that the folder source reads: not starting with ".", and ending in .txt,
// .htm, .html, .mht or .csv with ASCII letters in any case. The size test is separate.
bool isSourceFileName(std::string_view name);

// Files of at most this many bytes are never sources.
inline constexpr std::uintmax_t MaxIgnoredSize = 10;

// Appends to sourceFiles the path of every source file below folder, depth first, each folder's
// entries in the order of the system's listing (on Linux, byte order of their names). Folders
// whose names begin with "." are not entered; links to folders are followed, but no folder is
// entered twice, so a link back to an ancestor ends (where the system gives a folder no identity,
// a path down follows at most a few links). A folder that cannot be listed contributes nothing,
// and counts as not entered; the scan never fails. Once stop is requested, no further folder is
// listed. withMhtml: .mhtml files are sources too (a decoding run's); withPairs: .json and .tsv
// files (a run that pairs fields).
void ScanFolder(const std::string& folder, std::vector<std::string>& sourceFiles, std::stop_token stop = {},
                bool withMhtml = false, bool withPairs = false);

// How the reading of a text in pieces ended.
struct PiecesEnd
{
    // The text ended at a NUL byte, before the data did.
    bool atNul = false;
    // The read that failed, if one did.
    std::error_code error;
};

// Reads a text piece by piece into piece, at most PieceSize bytes at a time and limit bytes in
// all, calling read(char* buffer, std::size_t size) -> platform::Result<std::size_t> for each
// (0 at the end of the data), and then onPiece(std::size_t length) with the piece's text, which
// ends at the first NUL byte: nothing after it is read. A piece of no text is not handed on.
template <class Read, class OnPiece>
PiecesEnd readPieces(char* piece, std::size_t pieceSize, std::uint64_t limit, Read&& read, OnPiece&& onPiece)
{
    for (std::uint64_t done = 0; done < limit;) {
        const auto got = read(piece, static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, limit - done)));
        if (!got) {
            return {false, got.error()};
        }
        if (*got == 0) {
            break;
        }
        std::size_t length = *got;
        const char* nul = simd::findByte(piece, length, '\0');
        if (nul != nullptr) {
            length = static_cast<std::size_t>(nul - piece);
        }
        done += length;
        if (length > 0) {
            onPiece(length);
        }
        if (nul != nullptr) {
            return {true, {}};
        }
    }
    return {};
}

// Reads files piece by piece into one buffer that is reused for every file, so that memory stays
// bounded whatever a file's size and no file costs a fresh allocation.
class SourceReader
{
public:
    // Size of one piece.
    static constexpr std::size_t PieceSize = std::size_t {1} << 19;

    // Room kept free at the start of the buffer, before each piece.
    explicit SourceReader(std::size_t headroom = 0);

    // Reads the file on disk at path from its first byte up to its end or its first NUL byte,
    // calling onPiece(char* piece, std::size_t length) for each piece; the piece stands at
    // buffer() + headroom() and may be modified. Other programs may go on reading and writing the
    // file; a file that changes size while it is read gives what was there when each piece was
    // read. Returns why the file could not be read whole: it cannot be opened, is no file on disk,
    // or a read failed; pieces delivered before a failed read stay delivered.
    std::error_code read(const std::string& path, const std::function<void(char*, std::size_t)>& onPiece);

    char* buffer() { return m_buffer.data(); }
    std::size_t headroom() const { return m_headroom; }

private:
    std::size_t m_headroom;
    std::vector<char> m_buffer;
};

} // namespace talvento
