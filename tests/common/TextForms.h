#pragma once

// For tests and benchmarks: the text forms of what the program does on packed entries and on
// pieces, as the reference that its fast paths are compared against.

#include "harvest/FoundSet.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyScanner.h"
#include "harvest/SourceFiles.h"

#include <string>
#include <string_view>
#include <vector>

namespace talvento::test {

// True when a candidate (text that the proxy pattern matched whole: four numbers of 1 to 3 digits
// with full stops between, a colon, 1 to 5 digits) has every address number at most 255 and a
// port of at most MaxPort, as the scanner decides it. Leading zeros never mean octal.
inline bool IsValidProxy(std::string_view candidate)
{
    // Text that is not one whole match is no candidate, so it is never valid.
    bool whole = false;
    bool valid = false;
    ProxyScanner::scanAll(candidate, [&](const Candidate& c) {
        whole = c.begin == 0 && c.end == candidate.size();
        valid = c.valid;
    });
    return whole && valid;
}

// Adds an entry (text of the proxy-entry form) to set; true when it was not in the set before.
inline bool addText(FoundSet& set, std::string_view entry)
{
    return set.insert(ProxyEntry::pack(entry).bits());
}

// The lines of a whole text, as the line splitter cuts them.
inline std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    LineSplitter splitter;
    const auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
    splitter.feed(text, onLine);
    splitter.finish(onLine);
    return lines;
}

} // namespace talvento::test
