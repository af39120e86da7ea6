#include "harvest/LineBatches.h"

#include "harvest/LineBreaks.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyRecognizer.h"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <utility>

namespace talvento {

namespace {

// The lines are scanned as one text: no match spans a line break, so this finds what a scan line
// by line finds. Each match belongs to the line in which it begins.
template <bool Places>
void scanText(std::string_view bytes, const std::vector<std::size_t>& ends, ScannedLines& out)
{
    std::size_t line = 0;
    ProxyScanner::scanAll(bytes, [&](const Candidate& c) {
        while (line < ends.size() && c.begin >= ends[line]) {
            out.lineEnds.push_back(out.entries.size());
            ++line;
        }
        if (c.valid) {
            out.entries.push_back(ProxyEntry::pack(bytes.substr(c.begin, c.end - c.begin)).bits());
            if constexpr (Places) {
                out.places.push_back(c.begin);
            }
        }
    });
    out.lineEnds.resize(ends.size(), out.entries.size());
}

} // namespace

void scanLines(const BoxText& text, std::size_t from, std::size_t to, ScannedLines& out, std::string& buffer,
               std::vector<std::size_t>& ends, LinesFor what)
{
    ends.clear();
    const std::string_view bytes = text.read(from, to, buffer, ends);
    out.clear();
    if (what == LinesFor::Entries) {
        scanText<false>(bytes, ends, out);
        return;
    }
    out.text.reserve(bytes.size() + 1);
    forEachLineRead(bytes, ends, [&](std::string_view line) {
        out.text.append(line).push_back('\n');
        out.textEnds.push_back(out.text.size());
    });
    if (what == LinesFor::Pairs) {
        // The same entries as in the lines themselves: a line feed is as little a part of a match
        // as any other break.
        scanText<true>(out.text, out.textEnds, out);
    } else {
        out.lineEnds.assign(ends.size(), 0);
    }
}

// The depth bounds what is held; the memory count only keeps the spare batches.
LineBatches::LineBatches(std::size_t batchUnits, bool withHelper, std::stop_token stop, LinesFor what)
    : m_batchUnits(batchUnits)
    , m_what(what)
    , m_ahead(std::move(stop), Depth + 1, SIZE_MAX / 2, Depth + 1)
{
    m_ahead.start(withHelper ? 1 : 0, [this] { helperMain(); });
}

LineBatches::~LineBatches() = default;

void LineBatches::start(std::shared_ptr<const BoxText> text, std::size_t from)
{
    const std::lock_guard lock(m_ahead.mutex());
    m_ahead.restart();
    m_text = std::move(text);
    m_claimAt = from;
    m_index = m_ahead.head();
    m_taken = false;
}

bool LineBatches::claimable() const
{
    return m_text != nullptr && m_claimAt < m_text->size() && m_ahead.mayBegin();
}

LineBatches::Batch LineBatches::claim()
{
    Batch batch;
    batch.index = m_ahead.begin();
    batch.from = m_claimAt;
    batch.to = m_text->nextLineStart(std::min(m_text->size(), m_claimAt + m_batchUnits));
    assert(batch.to > batch.from && "a batch holds a line at least");
    batch.text = m_text;
    batch.lines = m_ahead.spare();
    m_claimAt = batch.to;
    return batch;
}

void LineBatches::scan(Batch& batch, bool byWorker, std::string& buffer, std::vector<std::size_t>& ends)
{
    try {
        scanLines(*batch.text, batch.from, batch.to, batch.lines, buffer, ends, m_what);
    } catch (...) {
        // Met when the worker reaches this batch, after the batches before it, whoever scanned it.
        m_ahead.end(batch.index, ReadEnd(std::current_exception()));
        return;
    }
    batch.text.reset();
    m_ahead.put(batch.index, batch.lines, byWorker, true);
}

bool LineBatches::next(ScannedLines& batch)
{
    // Each batch is one piece: once it is taken, the worker moves on to the next.
    const std::size_t index = m_taken ? m_index + 1 : m_index;
    const AheadNext got = m_ahead.next(
        index, batch, [](auto&, std::size_t, auto&) { return false; },
        [this](auto& lock) {
            using Otherwise = OrderedAhead<ScannedLines>::Otherwise;
            if (!claimable()) {
                return Otherwise::Nothing;
            }
            // Rather than wait for the helper, scan the next batch nobody has begun.
            Batch mine = claim();
            m_ahead.forHelpers().notify_all();
            lock.unlock();
            scan(mine, true, m_buffer, m_ends);
            lock.lock();
            return Otherwise::Worked;
        });
    m_index = index;
    m_taken = got == AheadNext::Entries;
    // A batch ends whole with its piece, or with the error thrown above.
    assert(got != AheadNext::Unreadable && "a batch is never cut short");
    return m_taken;
}

void LineBatches::helperMain()
{
    std::string buffer;
    std::vector<std::size_t> ends;
    for (;;) {
        Batch mine;
        {
            std::unique_lock lock(m_ahead.mutex());
            m_ahead.forHelpers().wait(lock, [this] { return m_ahead.stopping() || claimable(); });
            if (m_ahead.stopping()) {
                return;
            }
            mine = claim();
        }
        scan(mine, false, buffer, ends);
    }
}

} // namespace talvento
