#pragma once

// For tests and benchmarks: the text forms of what the program does on packed entries and on
// pieces, as the reference that its fast paths are compared against.

#include "harvest/FoundSet.h"
#include "harvest/LineBreaks.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyScanner.h"

#include <functional>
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

// Cuts text into lines at CR, LF or CR LF, as every source's text is cut; an empty last line after
// a final break does not count. The text is taken to end at its first NUL byte.
class LineSplitter
{
public:
    // Feeds the next piece of the text; calls onLine(std::string_view) for every complete line.
    // A line that spans pieces is gathered and handed over whole.
    void feed(std::string_view piece, const std::function<void(std::string_view)>& onLine)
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
    // Ends the text: hands over a last line that has no break after it.
    void finish(const std::function<void(std::string_view)>& onLine)
    {
        if (m_hasPartial) {
            onLine(m_partial);
        }
        m_partial.clear();
        m_hasPartial = false;
        m_afterCr = false;
        m_ended = false;
    }

private:
    std::string m_partial;
    bool m_hasPartial = false;
    bool m_afterCr = false;
    bool m_ended = false;
};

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
