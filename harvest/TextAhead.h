#pragma once

#include "harvest/AheadThreads.h"
#include "harvest/BoxText.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace talvento {

// The valid entries of some lines of a box's text, in text order.
struct ScannedLines
{
    std::vector<std::uint64_t> entries;
    // For each line, how many of the entries stand up to its end.
    std::vector<std::size_t> lineEnds;
};

// Scans the lines in [from, to) of text into out; buffer and ends are scratch space that a caller
// keeps from one call to the next.
void scanLines(const BoxText& text, std::size_t from, std::size_t to, ScannedLines& out, std::string& buffer,
               std::vector<std::size_t>& ends);

// Reads and scans a box's text in batches of whole lines, which the run's worker takes in order.
// A helper thread scans the batches ahead of the worker; where the worker would wait, it scans a
// later batch itself, so that both cores scan. Without a helper the worker scans each batch when
// it needs it. What the worker gets is the same either way. The destructor stops the helper and
// joins it; so does a stop requested through the run's token, after which next() throws
// RunAborted.
class TextAhead
{
public:
    // Batches scanned or being scanned and not yet taken.
    static constexpr std::size_t Depth = 4;

    // Batches are lines of about batchUnits units. A helper thread that cannot be created is done
    // without.
    TextAhead(std::size_t batchUnits, bool withHelper, std::stop_token stop = {});
    ~TextAhead();
    TextAhead(const TextAhead&) = delete;
    TextAhead& operator=(const TextAhead&) = delete;

    std::size_t helpers() const { return m_ahead.helpers(); }

    // From now on the batches are those of text from offset `from` (where a line starts) to its
    // end; what was scanned of another text is dropped.
    void start(std::shared_ptr<const BoxText> text, std::size_t from);
    // The next batch, waiting for it; false once the text's last line has been taken. An error
    // that the helper met is thrown here.
    bool next(ScannedLines& batch);

private:
    struct Slot
    {
        bool ready = false;
        ScannedLines lines;
    };
    struct Claim
    {
        std::uint64_t generation = 0;
        std::uint64_t index = 0;
        std::size_t from = 0;
        std::size_t to = 0;
        std::shared_ptr<const BoxText> text;
    };

    void helperMain();
    // Under the lock: whether another batch may be claimed now, and claiming it.
    bool claimable() const;
    Claim claim();
    // Scans a claim outside the lock and hands it over under it (lock is held on entry and exit).
    void scan(Claim& claim, std::unique_lock<std::mutex>& lock, std::string& buffer, std::vector<std::size_t>& ends);

    const std::size_t m_batchUnits;
    std::shared_ptr<const BoxText> m_text;
    // Where the next batch to be claimed starts.
    std::size_t m_claimAt = 0;
    // Batch m_takeIndex + k is m_slots[k]; batches below m_claimIndex have been claimed.
    std::uint64_t m_takeIndex = 0;
    std::uint64_t m_claimIndex = 0;
    std::deque<Slot> m_slots;
    // Counts the starts, so that a batch of an earlier one is dropped.
    std::uint64_t m_generation = 0;
    std::vector<ScannedLines> m_spare;
    std::exception_ptr m_error;
    // The worker's own scratch space.
    std::string m_buffer;
    std::vector<std::size_t> m_ends;
    // Last, so that the helper ends before the rest goes.
    AheadThreads m_ahead;
};

} // namespace talvento
