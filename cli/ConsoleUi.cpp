/*
 * Carries a harvest run's results and messages to a console. ConsoleUi receives the run's steps
 * and hands entries to EntrySink, or to a KeepScanner when one is set; EntrySink stores them for a
 * later write() or formats them into one buffer that flush() sends to standard output.
 * ProgressLine owns the status line on standard error, which flush() and warn() remove before
 * their own text. setList() has to come before the first entry and finish() after the last, or
 * buffered entries stay unwritten.
 */
#include "cli/ConsoleUi.h"

#include "cli/ListFilter.h"
#include "cli/ListFormat.h"
#include "platform/Console.h"

namespace talvento {

EntrySink::EntrySink(bool keep, ProgressLine& progress)
    : m_keep(keep)
    , m_progress(progress)
{
    // A sink that keeps its entries needs no buffer until write(), which reserves it then.
    if (!m_keep) {
        m_buffer.reserve(Capacity);
    }
}

bool EntrySink::put(std::string_view line)
{
    // The 1 is for the line end. Flushing first keeps the buffer within the memory reserved for
    // it; when flush() fails, the line is dropped.
    if (m_buffer.size() + line.size() + 1 > Capacity && !flush()) {
        return false;
    }
    m_buffer.append(line);
    m_buffer.push_back('\n');
    return true;
}

void EntrySink::setList(ListFilter* filter, ListFormat* format)
{
    m_filter = filter;
    m_format = format;
    // A kept list gets its opening from write() or formatted() instead, once it is complete.
    if (m_format != nullptr && !m_keep) {
        m_format->begin(m_buffer);
    }
}

bool EntrySink::putEntry(ProxyEntry entry)
{
    char text[ProxyEntry::MaxLength];
    const std::string_view line(text, entry.write(text));
    if (m_format == nullptr) {
        return put(line);
    }
    // A formatted line has no bound of length that the buffer could keep room for: it is written
    // out once it is full.
    m_format->line(m_buffer, ListEntry::of(line));
    return m_buffer.size() < Capacity || flush();
}

bool EntrySink::takePending()
{
    // take() leaves the entries that pass at the front of m_pending and returns their number.
    // While entries are kept, open stays true, which is why keep() ignores the result.
    const std::size_t count = m_filter->take(m_pending.data(), m_pending.size());
    bool open = true;
    for (std::size_t i = 0; i < count && open; ++i) {
        if (m_keep) {
            m_kept.append(ProxyEntry::fromBits(m_pending[i]));
        } else {
            open = putEntry(ProxyEntry::fromBits(m_pending[i]));
        }
    }
    m_pending.clear();
    return open;
}

void EntrySink::keep(ProxyEntry entry)
{
    if (m_discard) {
        return;
    }
    if (m_filter == nullptr) {
        m_kept.append(entry);
        return;
    }
    m_pending.push_back(entry.bits());
    if (m_pending.size() == ListFilter::Batch) {
        takePending();
    }
}

void EntrySink::add(ProxyEntry entry)
{
    if (m_filter != nullptr) {
        // Filtered a batch at a time, so that the look-ups in its sets overlap.
        m_pending.push_back(entry.bits());
        if (m_pending.size() == ListFilter::Batch && !takePending()) {
            throw RunAborted();
        }
        return;
    }
    if (!putEntry(entry)) {
        throw RunAborted();
    }
}

ResultStore& EntrySink::kept()
{
    // A last batch that never filled up still waits for the filter; without this step the list
    // would lack it.
    if (!m_pending.empty()) {
        takePending();
    }
    return m_kept;
}

bool EntrySink::finish()
{
    if (!m_pending.empty() && !takePending()) {
        return false;
    }
    if (m_format != nullptr && m_state == State::Open) {
        m_format->end(m_buffer);
    }
    return flush();
}

// Empties the buffer whatever the outcome, so that it cannot pile up after a failure. Nothing is
// written once the state has left Open, so m_error keeps the cause of the first failed write.
bool EntrySink::flush()
{
    if (!m_buffer.empty()) {
        m_progress.clear();
    }
    if (m_state == State::Open && !m_buffer.empty()) {
        m_error = platform::writeStandardOutput(m_buffer);
        if (m_error) {
            m_state = m_error == std::errc::broken_pipe ? State::Closed : State::Failed;
        }
    }
    m_buffer.clear();
    return m_state == State::Open;
}

bool EntrySink::write(const ResultStore& list)
{
    m_keep = false;
    if (m_buffer.capacity() < Capacity) {
        m_buffer.reserve(Capacity);
    }
    if (m_format != nullptr) {
        m_format->begin(m_buffer);
    }
    for (const ProxyEntry entry : list.entries()) {
        if (!putEntry(entry)) {
            return false;
        }
    }
    return finish();
}

// Needs a format set by setList(). The text goes into a string of its own, so the sink's buffer
// and state stay as they are.
std::string EntrySink::formatted(const ResultStore& list)
{
    std::string bytes;
    m_format->begin(bytes);
    char text[ProxyEntry::MaxLength];
    for (const ProxyEntry entry : list.entries()) {
        m_format->line(bytes, ListEntry::of(std::string_view(text, entry.write(text))));
    }
    m_format->end(bytes);
    return bytes;
}

ProgressLine::ProgressLine(bool enabled)
    : m_enabled(enabled)
{
}

void ProgressLine::show(const std::string& text, bool hold)
{
    if (!m_enabled) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // After a held line shown at 0 ms, a text at 60 ms is dropped and one at 100 ms is shown.
    // Dropped texts are not stored for later.
    if (m_held && now - m_last < std::chrono::milliseconds(100)) {
        return;
    }
    m_last = now;
    m_shown = true;
    m_held = hold;
    // Kept within one line of a narrow terminal, so that "\r" goes back to its start; through the
    // console's wide-character call on Windows, so that names in any language show right.
    std::string line("\r");
    line.append(text, 0, 79).append("\033[K");
    platform::writeStandardError(line);
}

void ProgressLine::clear()
{
    if (m_shown) {
        platform::writeStandardError("\r\033[K");
        m_shown = false;
        m_held = false;
    }
}

void warn(std::string_view message, ProgressLine& progress)
{
    progress.clear();
    platform::writeStandardError("talvento-harvest: " + std::string(message) + "\n");
}

ConsoleUi::ConsoleUi(EntrySink& sink, ProgressLine& progress, StreamLines* input)
    : m_sink(sink)
    , m_progress(progress)
    , m_input(input)
{
}

void ConsoleUi::ShowScanning()
{
    m_progress.show("searching the folders", false);
}

void ConsoleUi::StepProgress()
{
    // Counted even with progress off, since readText() compares m_steps with the number of lines
    // read.
    ++m_steps;
    if (!m_progress.enabled()) {
        return;
    }
    // A step per line of standard input: the clock is asked only now and then.
    if (m_input != nullptr && m_steps % 4096 == 0) {
        m_progress.show(std::to_string(m_steps) + " lines of standard input");
    }
}

void ConsoleUi::ShowCurrentFile(std::string_view name)
{
    if (m_progress.enabled()) {
        m_progress.show("file " + std::to_string(m_steps) + " of " + std::to_string(m_maximum) + ": "
                        + std::string(name));
    }
}

void ConsoleUi::AddResult(std::string_view entry)
{
    // A single entry takes the batch's route, so that the choice of its destination is made in one
    // place. The batch points at these locals and is valid only during the call.
    const std::uint64_t packed = ProxyEntry::pack(entry).bits();
    const bool isNew = true;
    ShowBatch({.entries = &packed, .isNew = &isNew, .count = 1});
}

void ConsoleUi::ShowBatch(const EntryBatch& batch)
{
    const auto opened = [this](std::string_view file) {
        StepProgress();
        ShowCurrentFile(file);
    };
    const auto lineEnd = [this] { StepProgress(); };
    if (batch.forms != nullptr && m_keep != nullptr) {
        const KeepScanner::OnEntry& tell = m_keep->onEntry();
        batch.forEachStep(
            opened, [&](std::size_t i) { tell(ProxyEntry::fromBits(batch.entries[i]), batch.forms[i]); }, lineEnd);
    } else if (m_keep != nullptr) {
        // keep's list holds the entries, with their forms.
        batch.forEachStep(
            opened, [](std::size_t) {}, lineEnd);
    } else if (m_sink.keeps()) {
        batch.forEachStep(
            opened, [&](std::size_t i) { m_sink.keep(ProxyEntry::fromBits(batch.entries[i])); }, lineEnd);
    } else {
        batch.forEachStep(
            opened, [&](std::size_t i) { m_sink.add(ProxyEntry::fromBits(batch.entries[i])); }, lineEnd);
    }
}

void ConsoleUi::FileUnreadable(std::string_view path, std::error_code cause)
{
    warn("cannot read '" + std::string(path) + "': " + cause.message(), m_progress);
}

std::shared_ptr<const BoxText> ConsoleUi::readText(TextBox /*box*/)
{
    if (m_input == nullptr) {
        return nullptr;
    }
    // A step for each line taken.
    if (m_text == nullptr || m_steps == m_text->lineCount()) {
        // m_steps runs over the whole stream: with 3 lines held, more are asked for once m_steps
        // is 3, while at 2 the same text is returned. When next() gives nothing, the held text is
        // returned again.
        if (std::shared_ptr<const StreamText> more = m_input->next()) {
            m_text = std::move(more);
        }
    }
    return m_text;
}

} // namespace talvento
