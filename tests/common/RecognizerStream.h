#pragma once

// For tests and benchmarks: the recognizer's reports over a text streamed in pieces, as the
// reference for a file's harvest; the program's Folder run takes packed entries (EntryReader).

#include "harvest/MatchStream.h"
#include "harvest/ProxyRecognizer.h"

#include <cstddef>
#include <string_view>

namespace talvento::test {

// Streams a text that arrives in pieces through the recognizer, calling report for every valid
// candidate as ParseLine would for the text's lines. A piece may end anywhere, even inside a match.
template <class Report>
class RecognizerStream
{
public:
    RecognizerStream(ProxyRecognizer& recognizer, Report& report)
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

} // namespace talvento::test
