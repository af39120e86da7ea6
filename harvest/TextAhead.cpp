/*
 * Scans a text in batches of whole lines, ahead of the caller that takes them. Starting sets the
 * text and position; the caller and at most one helper then claim batches in text order, scan them
 * with the mutex released and store the results in a queue of slots, from whose front the caller
 * takes them. The rest of the shared state is touched under that mutex.
 */
#include "harvest/TextAhead.h"

#include "harvest/HarvestRun.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyRecognizer.h"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <utility>

namespace talvento {

void scanLines(const BoxText& text, std::size_t from, std::size_t to, ScannedLines& out, std::string& buffer,
               std::vector<std::size_t>& ends)
{
    ends.clear();
    const std::string_view bytes = text.read(from, to, buffer, ends);
    out.entries.clear();
    out.lineEnds.clear();
    // The lines are scanned as one text: no match spans a line break, so this finds what a scan
    // line by line finds. Each match belongs to the line in which it begins.
    std::size_t line = 0;
    ProxyScanner::scanAll(bytes, [&](const Candidate& c) {
        // Each line gets the count of entries up to its end, which needs candidates in text order.
        // With line ends 10, 20, 30 and valid matches beginning at 3 and 25, lineEnds becomes 1,
        // 1, 2: the second match closes two lines, and the resize below closes the last.
        while (line < ends.size() && c.begin >= ends[line]) {
            out.lineEnds.push_back(out.entries.size());
            ++line;
        }
        if (c.valid) {
            out.entries.push_back(ProxyEntry::pack(bytes.substr(c.begin, c.end - c.begin)).bits());
        }
    });
    out.lineEnds.resize(ends.size(), out.entries.size());
}

TextAhead::TextAhead(std::size_t batchUnits, bool withHelper, std::stop_token stop)
    : m_batchUnits(batchUnits)
    , m_ahead(std::move(stop))
{
    // Without a helper the worker scans every batch itself.
    m_ahead.start(withHelper ? 1 : 0, [this] { helperMain(); });
}

TextAhead::~TextAhead() = default;

void TextAhead::start(std::shared_ptr<const BoxText> text, std::size_t from)
{
    {
        std::lock_guard lock(m_ahead.mutex);
        // Batch numbers restart at 0 below, so the generation is what tells a scan still under way
        // that its slot is gone.
        ++m_generation;
        m_text = std::move(text);
        m_claimAt = from;
        m_takeIndex = 0;
        m_claimIndex = 0;
        for (Slot& slot : m_slots) {
            m_spare.push_back(std::move(slot.lines));
        }
        m_slots.clear();
    }
    m_ahead.forHelpers.notify_all();
}

bool TextAhead::claimable() const
{
    // Slots being scanned count as well as finished ones, so Depth bounds the work ahead. Callers
    // hold the mutex.
    return m_text != nullptr && m_claimAt < m_text->size() && m_slots.size() < Depth;
}

TextAhead::Claim TextAhead::claim()
{
    Claim claim;
    claim.generation = m_generation;
    claim.index = m_claimIndex++;
    claim.from = m_claimAt;
    // The end moves on to a line start: with lines at 0, 60 and 130 and batches of 100, the first
    // batch is 0 to 130.
    claim.to = m_text->nextLineStart(std::min(m_text->size(), m_claimAt + m_batchUnits));
    claim.text = m_text;
    m_claimAt = claim.to;
    m_slots.emplace_back();
    assert(m_slots.size() <= Depth);
    if (!m_spare.empty()) {
        m_slots.back().lines = std::move(m_spare.back());
        m_spare.pop_back();
    }
    return claim;
}

void TextAhead::scan(Claim& claim, std::unique_lock<std::mutex>& lock, std::string& buffer,
                     std::vector<std::size_t>& ends)
{
    // Taken batches leave the front, so batch 5 stands in slot 2 once three are taken. The slot is
    // looked up again after the scan for that reason.
    ScannedLines lines = std::move(m_slots[claim.index - m_takeIndex].lines);
    lock.unlock();
    try {
        scanLines(*claim.text, claim.from, claim.to, lines, buffer, ends);
    } catch (...) {
        // The lock is held again on every way out, since the helper's handler writes m_error under
        // it.
        lock.lock();
        throw;
    }
    claim.text.reset();
    lock.lock();
    if (claim.generation == m_generation) {
        Slot& slot = m_slots[claim.index - m_takeIndex];
        slot.lines = std::move(lines);
        slot.ready = true;
        m_ahead.forWorker.notify_all();
    } else {
        m_spare.push_back(std::move(lines));
    }
}

bool TextAhead::next(ScannedLines& batch)
{
    std::unique_lock lock(m_ahead.mutex);
    for (;;) {
        // A stop, then a helper's error, comes before batches that are already finished.
        if (m_ahead.stopping) {
            throw RunAborted();
        }
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        if (!m_slots.empty() && m_slots.front().ready) {
            // The caller's old batch goes to the spares, so its memory serves a later scan.
            m_spare.push_back(std::move(batch));
            batch = std::move(m_slots.front().lines);
            m_slots.pop_front();
            ++m_takeIndex;
            lock.unlock();
            m_ahead.forHelpers.notify_all();
            return true;
        }
        if (m_slots.empty() && !claimable()) {
            return false;
        }
        // Rather than wait for the helper, scan the next batch nobody has begun.
        if (claimable()) {
            Claim mine = claim();
            m_ahead.forHelpers.notify_all();
            scan(mine, lock, m_buffer, m_ends);
            continue;
        }
        // Here the front batch is still being scanned by the helper, and nothing more can be
        // claimed.
        m_ahead.forWorker.wait(lock);
    }
}

void TextAhead::helperMain()
{
    std::string buffer;
    std::vector<std::size_t> ends;
    std::unique_lock lock(m_ahead.mutex);
    for (;;) {
        m_ahead.forHelpers.wait(lock, [this] { return m_ahead.stopping || claimable(); });
        if (m_ahead.stopping) {
            return;
        }
        Claim mine = claim();
        try {
            scan(mine, lock, buffer, ends);
        } catch (...) {
            m_error = std::current_exception();
            m_ahead.forWorker.notify_all();
            return;
        }
    }
}

} // namespace talvento
