#include "ui/WindowBridge.h"

#include "ui/TFMain.h"
#include "ui/TextBytes.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace talvento {

WindowBridge::WindowBridge(TFMain& window)
    : m_context(&window)
    , m_window(&window)
{
    m_sinceDrain.start();
}

void WindowBridge::detach()
{
    {
        std::lock_guard lock(m_mutex);
        m_detached = true;
        m_pending.clear();
        m_pendingSteps = 0;
    }
    m_changed.notify_all();
}

std::unique_lock<std::mutex> WindowBridge::waitForRoom()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_detached || m_pendingSteps < MaxPending; });
    if (m_detached) {
        throw RunAborted();
    }
    return lock;
}

std::uint64_t WindowBridge::counted(bool urgent)
{
    ++m_pendingSteps;
    ++m_queued;
    if (!m_urgentPosted && (urgent || !m_drainPosted)) {
        m_drainPosted = true;
        m_urgentPosted = urgent;
        // By name, not with a functor: the call object is then Qt's own, which a thread sanitizer
        // sees handed over through Qt's event queue only as far as Qt itself is instrumented.
        QMetaObject::invokeMethod(m_context, urgent ? "drainRunSteps" : "drainRunStepsSoon", Qt::QueuedConnection);
    }
    return m_queued;
}

std::uint64_t WindowBridge::post(Step step, bool urgent)
{
    const std::unique_lock lock = waitForRoom();
    m_pending.push_back(std::move(step));
    return counted(urgent);
}

template <class Change>
void WindowBridge::show(Change change)
{
    const std::unique_lock lock = waitForRoom();
    if (m_pending.empty() || m_pending.back().kind != Step::Kind::Show) {
        m_pending.emplace_back();
    }
    change(m_pending.back());
    counted(false);
}

void WindowBridge::call(std::function<void(TFMain&)> fn)
{
    Q_ASSERT_X(QThread::currentThread() != m_context->thread(), "WindowBridge",
               "a blocking step on the window's own thread");
    std::exception_ptr error;
    Step step;
    step.kind = Step::Kind::Call;
    step.call = [&](TFMain& window) {
        try {
            fn(window);
        } catch (...) {
            error = std::current_exception();
        }
    };
    const std::uint64_t ticket = post(std::move(step), true);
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

void WindowBridge::drainSoon()
{
    if (m_window.isNull()) {
        return;
    }
    // Through a timer even when the frame is due: a drain posted straight after a long one would
    // keep the event loop from its timers, and so from painting.
    const qint64 wait = std::max<qint64>(1, FrameMs - m_sinceDrain.elapsed());
    QTimer::singleShot(static_cast<int>(wait), m_window.data(), [this] { drain(); });
}

void WindowBridge::drain()
{
    std::vector<Step> batch;
    std::size_t steps = 0;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_pending);
        steps = std::exchange(m_pendingSteps, 0);
        m_drainPosted = false;
        m_urgentPosted = false;
    }
    // A drain that an earlier one overtook finds nothing.
    if (batch.empty()) {
        return;
    }
    m_sinceDrain.restart();
    m_changed.notify_all();
    apply(batch);
    {
        std::lock_guard lock(m_mutex);
        m_done += steps;
    }
    m_changed.notify_all();
}

void WindowBridge::apply(std::vector<Step>& batch)
{
    for (Step& step : batch) {
        if (m_window.isNull()) {
            return;
        }
        switch (step.kind) {
        case Step::Kind::Show:
            if (!step.results.empty()) {
                step.results.pop_back();
                // Entries are digits, full stops and a colon: Latin-1 reads them as UTF-8 does.
                m_window->appendResults(fromEntryBytes(step.results));
            }
            if (step.value > 0) {
                m_window->stepProgress(step.value);
            }
            if (step.activity) {
                m_window->setActivity(fromBytes(*step.activity));
            }
            break;
        case Step::Kind::BeginRun:
            m_window->beginRun();
            break;
        case Step::Kind::SetProgressMax:
            m_window->setProgressMax(step.value);
            break;
        case Step::Kind::EnableStart:
            m_window->enableStart();
            break;
        case Step::Kind::Call:
            step.call(*m_window);
            break;
        }
    }
}

void WindowBridge::BeginRun()
{
    Step step;
    step.kind = Step::Kind::BeginRun;
    post(std::move(step));
}

void WindowBridge::ShowScanning()
{
    show([](Step& step) { step.activity = "Create source-list of files!"; });
}

void WindowBridge::SetProgressMax(std::size_t maximum)
{
    Step step;
    step.kind = Step::Kind::SetProgressMax;
    step.value = maximum;
    post(std::move(step));
}

void WindowBridge::StepProgress()
{
    show([](Step& step) { ++step.value; });
}

void WindowBridge::ShowCurrentFile(std::string_view name)
{
    show([name](Step& step) { step.activity = std::string(name); });
}

void WindowBridge::ShowParsingText()
{
    show([](Step& step) { step.activity = "Parsing TEXT"; });
}

void WindowBridge::PasteClipboard()
{
    call([](TFMain& window) { window.pasteClipboard(); });
}

void WindowBridge::AddResult(std::string_view entry)
{
    show([entry](Step& step) { step.results.append(entry).push_back('\n'); });
}

void WindowBridge::EnableStart()
{
    Step step;
    step.kind = Step::Kind::EnableStart;
    post(std::move(step));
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
