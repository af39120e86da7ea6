/*
 * Reads a file as plain text, whichever form its first bytes show. DecodedReader::read gathers
 * enough bytes to tell the form, then gives them out again ahead of the rest of the file, so that
 * each form's branch sees one unbroken stream: plain bytes go on as they are, UTF-16 is narrowed
 * in place and MIME is decoded from a second buffer. readTextAt reads at a text offset instead and
 * keeps no state between calls.
 */
#include "harvest/DecodedReader.h"

#include "harvest/SourceFiles.h"

#include <algorithm>
#include <cstring>

namespace talvento {

DecodedReader::DecodedReader(std::size_t headroom)
    : m_headroom(headroom)
{
}

std::error_code DecodedReader::read(const std::string& path, const std::function<void(char*, std::size_t)>& onPiece)
{
    constexpr std::size_t PieceSize = SourceReader::PieceSize;
    // Made at the first file: a run's helpers that only read big files in chunks never need it.
    m_buffer.resize(m_headroom + PieceSize + MimeDecoder::Slack);
    platform::Result<platform::File> file = platform::File::openDiskFile(path);
    if (!file) {
        return file.error();
    }
    char* const piece = m_buffer.data() + m_headroom;
    // The first bytes, which tell the form, are read where a plain text's first piece goes.
    std::size_t have = 0;
    std::error_code failed;
    bool atEnd = false;
    // A read may return less than asked for, so a single one might not bring enough to tell the
    // form.
    while (have < DetectBytes) {
        const platform::Result<std::size_t> got = file->read(piece + have, PieceSize - have);
        if (!got) {
            failed = got.error();
            break;
        }
        if (*got == 0) {
            atEnd = true;
            break;
        }
        have += *got;
    }
    const TextStart start = detectTextForm({piece, std::min(have, DetectBytes)});
    std::size_t pending = std::min(start.skip, have);
    // With 100 bytes read and a mark of 3, pending is 3 and have becomes 97.
    have -= pending;
    // The file's bytes after the mark: those read already, then the rest.
    const auto readRaw = [&](char* into, std::size_t size) -> platform::Result<std::size_t> {
        if (have > 0) {
            const std::size_t n = std::min(have, size);
            // Without a mark the first bytes already stand where they are wanted; otherwise source
            // and target may overlap, hence memmove.
            if (into != piece + pending) {
                std::memmove(into, piece + pending, n);
            }
            pending += n;
            have -= n;
            return n;
        }
        // An early failure is reported only after the bytes read before it have been given out.
        if (failed) {
            return failed;
        }
        if (atEnd) {
            return std::size_t {0};
        }
        return file->read(into, size);
    };
    const auto handOn = [&](std::size_t length) { onPiece(piece, length); };

    switch (start.form) {
    case TextForm::Plain:
        return readPieces(piece, PieceSize, UINT64_MAX, readRaw, handOn).error;
    case TextForm::Utf16Le:
    case TextForm::Utf16Be: {
        const bool big = start.form == TextForm::Utf16Be;
        // A code unit that a read cuts in two waits for its second byte; a last odd byte is none.
        char carry = 0;
        bool carried = false;
        const auto readUnits = [&](char* into, std::size_t size) -> platform::Result<std::size_t> {
            for (;;) {
                std::size_t filled = 0;
                if (carried) {
                    into[filled++] = carry;
                    carried = false;
                }
                const platform::Result<std::size_t> got = readRaw(into + filled, size - filled);
                if (!got || *got == 0) {
                    return got;
                }
                filled += *got;
                // Of 7 bytes, 3 units are decoded now and the seventh is put first at the next
                // read.
                if (filled % 2 != 0) {
                    carry = into[filled - 1];
                    carried = true;
                }
                // A single byte makes no unit yet. Returning 0 would read as the end of the text,
                // so another read follows.
                if (filled / 2 > 0) {
                    decodeUtf16(into, filled / 2, big);
                    return filled / 2;
                }
            }
        };
        return readPieces(piece, PieceSize, UINT64_MAX, readUnits, handOn).error;
    }
    case TextForm::Mime:
        break;
    }
    m_raw.resize(PieceSize);
    MimeDecoder mime;
    std::error_code error;
    for (;;) {
        const platform::Result<std::size_t> got = readRaw(m_raw.data(), m_raw.size());
        if (!got) {
            error = got.error();
            break;
        }
        if (*got == 0) {
            break;
        }
        if (const std::size_t length = mime.decode(m_raw.data(), *got, piece)) {
            handOn(length);
        }
    }
    // Reached after a failed read too, so what the decoder still gives is handed on before the
    // error is returned.
    if (const std::size_t length = mime.finish(piece)) {
        handOn(length);
    }
    return error;
}

platform::Result<std::size_t> readTextAt(const platform::File& file, TextStart start, char* into, std::size_t size,
                                         std::uint64_t offset)
{
    if (start.form != TextForm::Utf16Le && start.form != TextForm::Utf16Be) {
        return file.readAt(into, size, offset);
    }
    // With skip 2, text offset 10 is file byte 22.
    const std::uint64_t at = start.skip + 2 * offset;
    char pair[2];
    // One character wants two bytes, more than into may hold.
    char* const to = size >= 2 ? into : pair;
    // An odd size is rounded down: 7 asks for 6 bytes, which give at most 3 characters.
    const platform::Result<std::size_t> got = file.readAt(to, size >= 2 ? size & ~std::size_t {1} : 2, at);
    if (!got || *got < 2 || size == 0) {
        return got ? std::size_t {0} : got;
    }
    decodeUtf16(to, *got / 2, start.form == TextForm::Utf16Be);
    if (to == pair) {
        into[0] = pair[0];
        return std::size_t {1};
    }
    // An odd byte at the end of what was read isn't counted, so a read at the next offset fetches
    // it again.
    return *got / 2;
}

} // namespace talvento
