#include "WindowBridge.h"

#include "TFMain.h"
#include "TextBytes.h"

#include <QMetaObject>
#include <QStringList>
#include <QThread>

#include <exception>

namespace talvento {

WindowBridge::WindowBridge(TFMain& window)
    : m_context(&window)
    , m_window(&window)
{
}

void WindowBridge::detach()
{
    {
        std::lock_guard lock(m_mutex);
        m_detached = true;
        m_pending.clear();
    }
    m_changed.notify_all();
}

std::uint64_t WindowBridge::post(Step step)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_detached || m_pending.size() < MaxPending; });
    if (m_detached) {
        throw RunAborted();
    }
    m_pending.push_back(std::move(step));
    ++m_queued;
    if (!m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(
            m_context, [this] { drain(); }, Qt::QueuedConnection);
    }
    return m_queued;
}

void WindowBridge::call(std::function<void(TFMain&)> fn)
{
    Q_ASSERT_X(QThread::currentThread() != m_context->thread(), "WindowBridge",
               "a blocking step on the window's own thread");
    std::exception_ptr error;
    Step step {Step::Kind::Call, {}, 0, [&](TFMain& window) {
                   try {
                       fn(window);
                   } catch (...) {
                       error = std::current_exception();
                   }
               }};
    const std::uint64_t ticket = post(std::move(step));
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_detached || m_done >= ticket; });
    if (m_detached && m_done < ticket) {
        throw RunAborted();
    }
    lock.unlock();
    if (error) {
        std::rethrow_exception(error);
    }
}

void WindowBridge::drain()
{
    std::vector<Step> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_pending);
        m_drainPosted = false;
    }
    m_changed.notify_all();
    apply(batch);
    {
        std::lock_guard lock(m_mutex);
        m_done += batch.size();
    }
    m_changed.notify_all();
}

void WindowBridge::apply(std::vector<Step>& batch)
{
    // New entries and progress steps of a batch are shown together: the window cannot paint
    // between them anyway, and one append of many lines is far cheaper than many appends.
    QStringList results;
    std::size_t steps = 0;
    const auto flush = [&] {
        if (!results.isEmpty()) {
            m_window->appendResults(results);
            results.clear();
        }
        if (steps > 0) {
            m_window->stepProgress(steps);
            steps = 0;
        }
    };
    for (Step& step : batch) {
        if (m_window.isNull()) {
            return;
        }
        switch (step.kind) {
        case Step::Kind::AddResult:
            results.append(QString::fromLatin1(step.text.data(), static_cast<qsizetype>(step.text.size())));
            continue;
        case Step::Kind::StepProgress:
            ++steps;
            continue;
        default:
            break;
        }
        flush();
        switch (step.kind) {
        case Step::Kind::BeginRun:
            m_window->beginRun();
            break;
        case Step::Kind::ShowScanning:
            m_window->setActivity(QStringLiteral("Create source-list of files!"));
            break;
        case Step::Kind::SetProgressMax:
            m_window->setProgressMax(step.value);
            break;
        case Step::Kind::ShowCurrentFile:
            m_window->setActivity(fromBytes(step.text));
            break;
        case Step::Kind::ShowParsingText:
            m_window->setActivity(QStringLiteral("Parsing TEXT"));
            break;
        case Step::Kind::EnableStart:
            m_window->enableStart();
            break;
        case Step::Kind::Call:
            step.call(*m_window);
            break;
        case Step::Kind::AddResult:
        case Step::Kind::StepProgress:
            break;
        }
    }
    if (!m_window.isNull()) {
        flush();
    }
}

void WindowBridge::BeginRun()
{
    post({Step::Kind::BeginRun, {}, 0, {}});
}

void WindowBridge::ShowScanning()
{
    post({Step::Kind::ShowScanning, {}, 0, {}});
}

void WindowBridge::SetProgressMax(std::size_t maximum)
{
    post({Step::Kind::SetProgressMax, {}, maximum, {}});
}

void WindowBridge::StepProgress()
{
    post({Step::Kind::StepProgress, {}, 0, {}});
}

void WindowBridge::ShowCurrentFile(std::string_view name)
{
    post({Step::Kind::ShowCurrentFile, std::string(name), 0, {}});
}

void WindowBridge::ShowParsingText()
{
    post({Step::Kind::ShowParsingText, {}, 0, {}});
}

void WindowBridge::PasteClipboard()
{
    call([](TFMain& window) { window.pasteClipboard(); });
}

void WindowBridge::AddResult(std::string_view entry)
{
    post({Step::Kind::AddResult, std::string(entry), 0, {}});
}

void WindowBridge::EnableStart()
{
    post({Step::Kind::EnableStart, {}, 0, {}});
}

void WindowBridge::FinishRun(std::size_t unreadFiles)
{
    call([unreadFiles](TFMain& window) { window.finishRun(unreadFiles); });
}

void WindowBridge::ShowError(std::string_view message)
{
    const std::string text(message);
    call([text](TFMain& window) { window.showError(fromBytes(text)); });
}

SourceMode WindowBridge::selectedSource()
{
    SourceMode mode = SourceMode::Folder;
    call([&](TFMain& window) { mode = window.selectedSource(); });
    return mode;
}

std::optional<std::string> WindowBridge::pickFolder()
{
    std::optional<std::string> folder;
    call([&](TFMain& window) { folder = window.pickFolder(); });
    return folder;
}

std::size_t WindowBridge::lineCount(TextBox box)
{
    std::size_t count = 0;
    call([&](TFMain& window) { count = window.lineCount(box); });
    return count;
}

std::vector<std::string> WindowBridge::readLines(TextBox box, std::size_t first, std::size_t maxLines)
{
    std::vector<std::string> lines;
    call([&](TFMain& window) { lines = window.readLines(box, first, maxLines); });
    return lines;
}

} // namespace talvento
