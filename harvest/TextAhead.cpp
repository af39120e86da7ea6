#include "harvest/TextAhead.h"

#include "harvest/ProxyEntry.h"
#include "harvest/ProxyRecognizer.h"
#include "harvest/TNewThread.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

namespace talvento {

void scanLines(const BoxText& text, TextPosition from, std::size_t count, ScannedLines& out, std::string& buffer,
               std::vector<std::size_t>& ends)
{
    ends.clear();
    const std::string_view bytes = text.read(from, count, buffer, ends);
    out.entries.clear();
    out.lineEnds.clear();
    out.lineEnds.reserve(count);
    // The lines are scanned as one text: no match spans a line break, so this finds what a scan
    // line by line finds. Each match belongs to the line in which it begins.
    std::size_t line = 0;
    ProxyScanner::scanAll(bytes, [&](const Candidate& c) {
        while (line < ends.size() && c.begin >= ends[line]) {
            out.lineEnds.push_back(out.entries.size());
            ++line;
        }
        if (c.valid) {
            out.entries.push_back(ProxyEntry::pack(bytes.substr(c.begin, c.end - c.begin)).bits());
        }
    });
    out.lineEnds.resize(count, out.entries.size());
    out.next = {from.line + count, from.offset + bytes.size()};
}

TextAhead::TextAhead(std::size_t batchLines, bool withHelper)
    : m_batchLines(batchLines)
{
    if (!withHelper) {
        return;
    }
    try {
        m_thread = std::thread(&TextAhead::helperMain, this);
    } catch (const std::system_error&) {
        // The worker scans every batch itself.
    }
}

TextAhead::~TextAhead()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_forHelper.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::size_t TextAhead::batchFrom(TextPosition from) const
{
    return std::min(m_batchLines, m_lineCount - from.line);
}

void TextAhead::start(std::shared_ptr<const BoxText> text, TextPosition from)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_lineCount = text->lineCount();
        m_text = std::move(text);
        m_scan = from;
        m_take = from;
        for (ScannedLines& batch : m_ready) {
            m_spare.push_back(std::move(batch));
        }
        m_ready.clear();
    }
    m_forHelper.notify_all();
}

bool TextAhead::next(ScannedLines& batch)
{
    if (!m_thread.joinable()) {
        if (m_text == nullptr || m_take.line >= m_lineCount) {
            return false;
        }
        scanLines(*m_text, m_take, batchFrom(m_take), batch, m_buffer, m_ends);
        m_take = batch.next;
        return true;
    }
    {
        std::unique_lock lock(m_mutex);
        if (m_text == nullptr || m_take.line >= m_lineCount) {
            return false;
        }
        m_forWorker.wait(lock, [this] { return !m_ready.empty() || m_error; });
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        m_spare.push_back(std::move(batch));
        batch = std::move(m_ready.front());
        m_ready.pop_front();
        m_take = batch.next;
    }
    m_forHelper.notify_all();
    return true;
}

void TextAhead::helperMain()
{
    runBelowNormalPriority();
    std::string buffer;
    std::vector<std::size_t> ends;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_forHelper.wait(lock, [this] {
            return m_stop || (m_text != nullptr && m_scan.line < m_lineCount && m_ready.size() < Depth);
        });
        if (m_stop) {
            return;
        }
        const std::uint64_t generation = m_generation;
        const std::shared_ptr<const BoxText> text = m_text;
        const TextPosition from = m_scan;
        const std::size_t count = batchFrom(from);
        ScannedLines batch;
        if (!m_spare.empty()) {
            batch = std::move(m_spare.back());
            m_spare.pop_back();
        }
        lock.unlock();
        try {
            scanLines(*text, from, count, batch, buffer, ends);
        } catch (...) {
            lock.lock();
            m_error = std::current_exception();
            m_forWorker.notify_all();
            return;
        }
        lock.lock();
        if (generation == m_generation) {
            m_scan = batch.next;
            m_ready.push_back(std::move(batch));
            m_forWorker.notify_all();
        } else {
            m_spare.push_back(std::move(batch));
        }
    }
}

} // namespace talvento
