#pragma once

#include "harvest/ProxyRecognizer.h"
#include "harvest/SourceFiles.h"
#include "tests/common/FileHarvester.h"
#include "tests/common/TextForms.h"

#include <functional>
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
    if (reader.read(path, [&](char* piece, std::size_t length) { splitter.feed({piece, length}, onLine); })) {
        return false;
    }
    splitter.finish(onLine);
    lines = std::move(read);
    return true;
}

// Every new entry that one harvest of a file reports, in order; ok tells whether the file was
// read. onOpened runs after the file's first piece, before any entry is reported.
inline std::vector<std::string> harvested(
    const std::string& path, bool& ok, const std::function<void()>& onOpened = [] {})
{
    ProxyRecognizer recognizer;
    std::vector<std::string> found;
    auto report = [&](std::string_view entry, bool isNew) {
        if (isNew) {
            found.emplace_back(entry);
        }
    };
    FileHarvester harvester;
    ok = harvester.harvest(path, recognizer, report, onOpened);
    return found;
}

inline std::vector<std::string> harvested(const std::string& path)
{
    bool ok = false;
    return harvested(path, ok);
}

} // namespace talvento::test
