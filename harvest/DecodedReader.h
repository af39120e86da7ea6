#pragma once

#include "harvest/TextDecode.h"
#include "platform/File.h"
#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace talvento {

// Reads source files as SourceReader does, decoded: a UTF-16 file as its characters, a MIME
// message as the text of its text parts (TextDecode.h), any other file exactly as SourceReader
// reads it. Memory stays bounded whatever a file's size: one reused buffer and the decoder's state.
class DecodedReader
{
public:
    explicit DecodedReader(std::size_t headroom = 0);

    // As SourceReader::read: calls onPiece(char* piece, std::size_t length) for each piece of the
    // decoded text, which stands at buffer() + headroom() and may be modified; returns why the file
    // could not be read whole.
    std::error_code read(const std::string& path, const std::function<void(char*, std::size_t)>& onPiece);

    // Valid once read() has been called.
    char* buffer() { return m_buffer.data(); }
    std::size_t headroom() const { return m_headroom; }

private:
    std::size_t m_headroom;
    std::vector<char> m_buffer;
    std::vector<char> m_raw;
};

// Reads the text of file, whose first bytes gave start, at a text offset, as a big file's chunks
// read it: a UTF-16 file's characters one byte each (offsets count code units, after the mark),
// any other file's bytes as they stand. 0 at the text's end.
platform::Result<std::size_t> readTextAt(const platform::File& file, TextStart start, char* into, std::size_t size,
                                         std::uint64_t offset);

} // namespace talvento
