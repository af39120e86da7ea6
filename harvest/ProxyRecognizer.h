#pragma once

#include "harvest/FoundSet.h"
#include "harvest/ProxyScanner.h"

#include <string_view>

namespace talvento {

// The recognizer of one run: its set of found entries, used for every line of every source.
class ProxyRecognizer
{
public:
    // Calls report(std::string_view entry, bool isNew) for every valid candidate of one line,
    // left to right; isNew is true exactly when the entry was not found before in this run.
    template <class Report>
    void ParseLine(std::string_view line, Report&& report)
    {
        ProxyScanner::scanAll(line, [&](const Candidate& c) { reportCandidate(line, c, report); });
    }

    // What ParseLine does with each match c of text, whose positions count in text: a valid one
    // goes to report with whether it is new; an invalid one is dropped.
    template <class Report>
    void reportCandidate(std::string_view text, const Candidate& c, Report& report)
    {
        if (!c.valid) {
            return;
        }
        const std::string_view entry = text.substr(c.begin, c.end - c.begin);
        const bool isNew = m_found.insert(c.entry);
        report(entry, isNew);
    }

    FoundSet& found() { return m_found; }
    const FoundSet& found() const { return m_found; }

private:
    FoundSet m_found;
};

} // namespace talvento
