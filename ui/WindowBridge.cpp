#include "ui/WindowBridge.h"

#include "ui/SystemTexts.h"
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
    , m_queue(MaxPending,
              [this](bool urgent) {
                  // By name, not with a functor: the call object is then Qt's own, which a thread
                  // sanitizer sees handed over through Qt's event queue only as far as Qt itself
                  // is instrumented.
                  QMetaObject::invokeMethod(m_context, urgent ? "drainRunSteps" : "drainRunStepsSoon",
                                            Qt::QueuedConnection);
              })
    , m_window(&window)
{
    m_sinceDrain.start();
}

void WindowBridge::detach()
{
    m_queue.detach();
}

std::uint64_t WindowBridge::post(Step&& step, bool urgent)
{
    return m_queue.push([&step](std::vector<Step>& queued) { queued.push_back(std::move(step)); }, urgent);
}

template <class Change>
void WindowBridge::show(Change change, std::size_t room)
{
    m_queue.push(
        [&change](std::vector<Step>& queued) {
            if (queued.empty() || queued.back().kind != Step::Kind::Show) {
                queued.emplace_back();
            }
            change(queued.back());
        },
        false, room);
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
    m_queue.wait(post(std::move(step), true));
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
    std::size_t steps = 0;
    std::vector<Step> batch = m_queue.take(steps);
    // A drain that an earlier one overtook finds nothing.
    if (batch.empty()) {
        return;
    }
    m_sinceDrain.restart();
    apply(batch);
    m_queue.finished(steps);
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
                m_window->appendResults(step.results);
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
    show([](Step& step) { step.activity = std::string(ScanningText); });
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
    // A Text run steps once a line: the steps only count, so they hold the worker back never.
    show([](Step& step) { ++step.value; }, 0);
}

void WindowBridge::ShowCurrentFile(std::string_view name)
{
    show([name](Step& step) { step.activity = std::string(name); });
}

void WindowBridge::ShowParsingText()
{
    show([](Step& step) { step.activity = std::string(ParsingText); });
}

void WindowBridge::PasteClipboard()
{
    call([](TFMain& window) { window.pasteClipboard(); });
}

void WindowBridge::AddResult(std::string_view entry)
{
    // Packed here, on the worker's thread: the window only appends the words.
    const std::uint64_t packed = ProxyEntry::pack(entry).bits();
    const bool isNew = true;
    ShowBatch({.entries = &packed, .isNew = &isNew, .count = 1});
}

void WindowBridge::ShowBatch(const EntryBatch& batch)
{
    // One Show step: the window appends what it holds at once, before its progress, so the order
    // of the entries and the lines' steps is kept. A file's name and the entries take the room
    // they would one by one.
    const auto added = static_cast<std::size_t>(std::count(batch.isNew, batch.isNew + batch.count, true));
    if (added == 0 && batch.lines == 0 && !batch.opensFile) {
        return;
    }
    show(
        [&](Step& step) {
            if (batch.opensFile) {
                ++step.value;
                step.activity = std::string(*batch.opensFile);
            }
            step.results.reserve(step.results.size() + added);
            // The lines only count here: one pass over the entries, not one a line.
            for (std::size_t i = 0; i < batch.count; ++i) {
                if (batch.isNew[i]) {
                    step.results.push_back(ProxyEntry::fromBits(batch.entries[i]));
                }
            }
            step.value += batch.lines;
        },
        added + (batch.opensFile ? 1 : 0));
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

std::shared_ptr<const BoxText> WindowBridge::readText(TextBox box)
{
    std::shared_ptr<const BoxText> text;
    call([&](TFMain& window) { text = window.readText(box); });
    return text;
}

} // namespace talvento
