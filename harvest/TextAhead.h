#pragma once

#include "harvest/BoxText.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvento {

// The valid entries of some lines of a box's text, in text order, and where the next line starts.
struct ScannedLines
{
    std::vector<std::uint64_t> entries;
    // For each line, how many of the entries stand up to its end.
    std::vector<std::size_t> lineEnds;
    TextPosition next;
};

// Scans `count` lines of text from `from` on into out; buffer and ends are scratch space that a
// caller keeps from one call to the next.
void scanLines(const BoxText& text, TextPosition from, std::size_t count, ScannedLines& out, std::string& buffer,
               std::vector<std::size_t>& ends);

// Reads and scans a box's text batch by batch on a helper thread, a few batches ahead of the run's
// worker, which takes them in line order; without a helper the worker scans each batch itself
// when it takes it. What the worker gets is the same either way. The destructor stops the helper
// and joins it.
class TextAhead
{
public:
    // Batches scanned and not yet taken.
    static constexpr std::size_t Depth = 3;

    // A helper thread that cannot be created is done without.
    TextAhead(std::size_t batchLines, bool withHelper);
    ~TextAhead();
    TextAhead(const TextAhead&) = delete;
    TextAhead& operator=(const TextAhead&) = delete;

    std::size_t helpers() const { return m_thread.joinable() ? 1 : 0; }

    // From now on the batches are those of text from `from` on, to its last line; what was
    // scanned of another text is dropped.
    void start(std::shared_ptr<const BoxText> text, TextPosition from);
    // The next batch, waiting for it; false once the text's last line has been taken. An error
    // that the helper met is thrown here.
    bool next(ScannedLines& batch);

private:
    void helperMain();
    std::size_t batchFrom(TextPosition from) const;

    const std::size_t m_batchLines;
    std::mutex m_mutex;
    std::condition_variable m_forWorker;
    std::condition_variable m_forHelper;
    std::shared_ptr<const BoxText> m_text;
    std::size_t m_lineCount = 0;
    // The next line the helper scans, and the next the worker takes.
    TextPosition m_scan;
    TextPosition m_take;
    // Counts the starts, so that a batch of an earlier one is dropped.
    std::uint64_t m_generation = 0;
    std::deque<ScannedLines> m_ready;
    // Taken batches whose room is used again.
    std::vector<ScannedLines> m_spare;
    std::exception_ptr m_error;
    bool m_stop = false;
    // The worker's own scratch space, without a helper.
    std::string m_buffer;
    std::vector<std::size_t> m_ends;
    std::thread m_thread;
};

} // namespace talvento
