#pragma once

#include "harvest/BoxText.h"
#include "harvest/OrderedAhead.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace talvento {

// What a run takes of a box's lines: their entries; their entries with the lines' text, for the
// pairs that are settled in order; or their text alone, for a scanner that finds the entries
// itself. The lines' text is for texts whose breaks are CR, LF or CR LF (a stream, the clipboard).
enum class LinesFor
{
    Entries,
    Pairs,
    Text
};

// The valid entries of some lines of a box's text, in text order.
struct ScannedLines
{
    std::vector<std::uint64_t> entries;
    // For each line, how many of the entries stand up to its end.
    std::vector<std::size_t> lineEnds;
    // But for Entries: the lines each followed by a line feed, whatever their break, and where each
    // ends in it, its line feed included.
    std::string text;
    std::vector<std::size_t> textEnds;
    // For Pairs: where each entry begins in text.
    std::vector<std::size_t> places;

    void clear()
    {
        entries.clear();
        lineEnds.clear();
        text.clear();
        textEnds.clear();
        places.clear();
    }
    void swap(ScannedLines& other) noexcept
    {
        entries.swap(other.entries);
        lineEnds.swap(other.lineEnds);
        text.swap(other.text);
        textEnds.swap(other.textEnds);
        places.swap(other.places);
    }
};

inline std::size_t bytesOf(const ScannedLines& lines)
{
    return lines.entries.capacity() * sizeof(std::uint64_t)
        + (lines.lineEnds.capacity() + lines.textEnds.capacity() + lines.places.capacity()) * sizeof(std::size_t)
        + lines.text.capacity();
}

// Scans the lines in [from, to) of text into out; buffer and ends are scratch space that a caller
// keeps from one call to the next.
void scanLines(const BoxText& text, std::size_t from, std::size_t to, ScannedLines& out, std::string& buffer,
               std::vector<std::size_t>& ends, LinesFor what = LinesFor::Entries);

// A box's text as jobs of the run's ordered read-ahead: batches of whole lines, each scanned by a
// helper or, where the worker would wait, by the worker itself, and taken in line order. Without
// a helper the worker scans each batch when it needs it; what it gets is the same either way. The
// destructor stops the helper and joins it; so does a stop requested through the run's token,
// after which next() throws RunAborted.
class LineBatches
{
public:
    // Batches scanned or being scanned and not yet taken.
    static constexpr std::size_t Depth = 4;

    // Batches are lines of about batchUnits units. A helper thread that cannot be created is done
    // without.
    LineBatches(std::size_t batchUnits, bool withHelper, std::stop_token stop = {}, LinesFor what = LinesFor::Entries);
    ~LineBatches();

    // From now on the batches are those of text from offset `from` (where a line starts) to its
    // end; what was scanned of another text is dropped.
    void start(std::shared_ptr<const BoxText> text, std::size_t from);
    // The next batch, waiting for it; false once the text's last line has been taken. An error met
    // scanning a batch, by either thread, is thrown here once the batches before it are taken.
    bool next(ScannedLines& batch);

private:
    // Lines [from, to) of text, which job index scans.
    struct Batch
    {
        std::size_t index = 0;
        std::size_t from = 0;
        std::size_t to = 0;
        std::shared_ptr<const BoxText> text;
        ScannedLines lines;
    };

    void helperMain();
    // Under the lock: whether another batch may be begun now, and beginning it.
    bool claimable() const;
    Batch claim();
    // Scans a batch outside the lock and hands it over as its job's one piece, or its failure as
    // the job's end.
    void scan(Batch& batch, bool byWorker, std::string& buffer, std::vector<std::size_t>& ends);

    const std::size_t m_batchUnits;
    const LinesFor m_what;
    std::shared_ptr<const BoxText> m_text;
    // Where the next batch to be begun starts.
    std::size_t m_claimAt = 0;
    // The worker's job, and whether it has taken that job's one piece.
    std::size_t m_index = 0;
    bool m_taken = false;
    // The worker's own scratch space.
    std::string m_buffer;
    std::vector<std::size_t> m_ends;
    // Last, so that the helper ends before the rest goes. The worker's batch is in flight too
    // until it moves on, hence one more than the depth.
    OrderedAhead<ScannedLines> m_ahead;
};

} // namespace talvento
