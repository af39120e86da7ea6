#pragma once

#include "harvest/FoundSet.h"
#include "harvest/MatchStream.h"
#include "harvest/ProxyScanner.h"

#include <cstddef>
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

    // Streams a text that arrives in pieces (a file, read in bounded memory) through the same
    // search, calling report for every valid candidate as ParseLine would for the text's lines.
    // A piece may end anywhere, even inside a match.
    template <class Report>
    class Stream;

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

template <class Report>
class ProxyRecognizer::Stream
{
public:
    Stream(ProxyRecognizer& recognizer, Report& report)
        : m_onMatch {recognizer, report}
        , m_stream(m_onMatch)
    {
    }

    // As MatchStream::feed.
    void feed(char* piece, std::size_t length) { m_stream.feed(piece, length); }
    // Ends the text: scans what the last piece left over, right before piece.
    void finish(const char* piece) { m_stream.finish(piece); }
    // Bytes kept right before the next piece.
    std::size_t keep() const { return m_stream.keep(); }

private:
    struct OnMatch
    {
        ProxyRecognizer& recognizer;
        Report& report;
        void operator()(std::string_view text, const Candidate& c) { recognizer.reportCandidate(text, c, report); }
    };

    OnMatch m_onMatch;
    MatchStream<OnMatch> m_stream;
};

} // namespace talvento
