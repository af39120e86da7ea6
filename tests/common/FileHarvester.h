#pragma once

// For tests and benchmarks: a file's harvest reported as texts, through the recognizer, as the
// reference for the program's Folder run, which takes packed entries (EntryReader).

#include "harvest/ProxyRecognizer.h"
#include "harvest/ProxyScanner.h"
#include "harvest/SourceFiles.h"
#include "tests/common/RecognizerStream.h"

#include <string>

namespace talvento::test {

// Harvests whole source files piece by piece through one reused buffer, so that a file of any size
// costs bounded memory and gives the same entries as its lines scanned one by one.
class FileHarvester
{
public:
    FileHarvester()
        : m_reader(ProxyScanner::Carry)
    {
    }

    // Scans the file at path with recognizer, calling report(entry, isNew) for each valid
    // candidate. onOpened() runs once, before any report: after the first piece has been read, or
    // after the reading ended without one. False when the file could not be read whole; what was
    // read until then has been reported.
    template <class Report, class OnOpened>
    bool harvest(const std::string& path, ProxyRecognizer& recognizer, Report& report, OnOpened&& onOpened)
    {
        bool opened = false;
        const auto open = [&] {
            if (!opened) {
                opened = true;
                onOpened();
            }
        };
        RecognizerStream<Report> stream(recognizer, report);
        const bool ok = !m_reader.read(path, [&](char* piece, std::size_t length) {
            open();
            stream.feed(piece, length);
        });
        open();
        stream.finish(m_reader.buffer() + m_reader.headroom());
        return ok;
    }

private:
    SourceReader m_reader;
};

} // namespace talvento::test
