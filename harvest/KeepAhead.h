#pragma once

#include "harvest/AheadThreads.h"
#include "harvest/KeptForm.h"
#include "harvest/RunOptions.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

namespace talvento {

// Reads and scans the files of a --keep run ahead of the worker, a big file in pieces on several
// helpers at once. A match, a scheme and a login never span a line break, so a big file is cut
// just after a break byte and each piece scanned alone finds what the whole text would; both
// neighbours of a cut find it on their own. The worker takes the pieces strictly in order, so the
// list keeps the order of discovery.
class KeepAhead
{
public:
    struct Piece
    {
        std::size_t file = 0;
        KeptPiece kept;
        // Why the file could not be read whole, as it was met in this piece; what the piece read
        // until then is in kept.
        std::error_code cause;
        // The file's text ended in this piece (a NUL byte or a failure): its later pieces are not
        // its text.
        bool ended = false;
        std::exception_ptr error;
        bool done = false;
    };

    KeepAhead(const std::vector<std::string>& files, std::size_t helpers, const RunOptions& options);

    std::size_t helpers() const { return m_threads.helpers(); }
    // The next piece in order, waiting for it; false once every file is done or the run stops.
    // A failure of a helper is thrown here. What piece held before is used again.
    bool next(Piece& piece);

private:
    struct Job
    {
        std::size_t file;
        std::size_t piece;
        std::size_t pieces;
        Piece result;
    };

    void helperBody();
    // Under the lock: plans the next job, if there is one and room for it.
    bool plan();
    // text: the helper's own, kept from job to job.
    void run(Job& job, std::vector<char>& text) const;

    const std::vector<std::string>& m_files;
    const RunOptions& m_options;
    std::size_t m_maxAhead;
    // The jobs planned and not yet taken by the worker; the first m_begun of them are begun.
    std::deque<Job> m_jobs;
    std::size_t m_begun = 0;
    std::size_t m_nextFile = 0;
    std::size_t m_nextPiece = 0;
    std::size_t m_filePieces = 0;
    // The records of pieces the worker is done with, for the next jobs to fill without fresh memory.
    std::vector<Piece> m_spare;
    AheadThreads m_threads;
};

} // namespace talvento
