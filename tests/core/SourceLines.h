#pragma once

#include "harvest/SourceFiles.h"

#include <string>
#include <string_view>
#include <vector>

namespace talvento::test {

// A source file read into lines with the program's reader and splitter, as a whole list; the
// program itself hands each line on as it is cut and keeps none. False when it cannot be read.
inline bool readSourceLines(const std::string& path, std::vector<std::string>& lines)
{
    SourceReader reader;
    LineSplitter splitter;
    std::vector<std::string> read;
    const auto onLine = [&](std::string_view line) { read.emplace_back(line); };
    if (!reader.read(path, [&](char* piece, std::size_t length) { splitter.feed({piece, length}, onLine); })) {
        return false;
    }
    splitter.finish(onLine);
    lines = std::move(read);
    return true;
}

} // namespace talvento::test
