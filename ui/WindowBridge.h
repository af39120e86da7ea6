#pragma once

#include "HarvestRun.h"

#include <QPointer>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace talvento {

class TFMain;

// Carries a run's steps from its worker to the window's thread and the window's answers back.
//
// Steps are queued and the window's thread carries them out in order, a batch at a time, when its
// event loop gets to them; at most one batch waits while another is being shown, so the worker
// never runs more than a batch ahead. Reads and the steps that wait for the user (the folder
// picker, the closing message) go through the same queue and block the worker until answered.
//
// A condition variable rather than a blocking queued connection does the waiting, so that
// detach() can wake a waiting worker when the window goes: from then on every call throws
// RunAborted, and nothing is carried to the destroyed window.
class WindowBridge final : public HarvestUi
{
public:
    explicit WindowBridge(TFMain& window);

    // The window is going. Called on the window's thread.
    void detach();

    void BeginRun() override;
    void ShowScanning() override;
    void SetProgressMax(std::size_t maximum) override;
    void StepProgress() override;
    void ShowCurrentFile(std::string_view name) override;
    void ShowParsingText() override;
    void PasteClipboard() override;
    void AddResult(std::string_view entry) override;
    void EnableStart() override;
    void FinishRun(std::size_t unreadFiles) override;
    void ShowError(std::string_view message) override;

    SourceMode selectedSource() override;
    std::optional<std::string> pickFolder() override;
    std::size_t lineCount(TextBox box) override;
    std::vector<std::string> readLines(TextBox box, std::size_t first, std::size_t maxLines) override;

    // Steps that may wait before the worker has to.
    static constexpr std::size_t MaxPending = 4096;

private:
    struct Step
    {
        enum class Kind
        {
            BeginRun,
            ShowScanning,
            SetProgressMax,
            StepProgress,
            ShowCurrentFile,
            ShowParsingText,
            AddResult,
            EnableStart,
            Call
        };
        Kind kind;
        std::string text;
        std::size_t value = 0;
        std::function<void(TFMain&)> call;
    };

    // Queues a step; returns its number in the queue's order.
    std::uint64_t post(Step step);
    // Runs fn on the window's thread after every step queued before it, and waits for it.
    void call(std::function<void(TFMain&)> fn);
    void drain();
    void apply(std::vector<Step>& batch);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Step> m_pending;
    std::uint64_t m_queued = 0;
    std::uint64_t m_done = 0;
    bool m_drainPosted = false;
    bool m_detached = false;
    // Where drains are posted to; read under m_mutex, valid until detach().
    TFMain* m_context;
    // The window as its own thread sees it: a nested event loop inside a step may outlive it.
    QPointer<TFMain> m_window;
};

} // namespace talvento
