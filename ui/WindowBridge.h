#pragma once

#include "harvest/HarvestRun.h"
#include "harvest/ProxyEntry.h"
#include "ui/StepQueue.h"

#include <QElapsedTimer>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvento {

class TFMain;

// Carries a run's steps from its worker to the window's thread and the window's answers back.
//
// Steps are queued and the window's thread carries them out in order, a batch at a time, when its
// event loop gets to them (StepQueue); at most one batch waits while another is being shown, so
// the worker never runs more than a batch ahead. Progress steps only raise a count and take no
// room. New entries travel packed, and the window appends each batch to its store at once. Reads
// and the steps that wait for the user (the folder picker, the closing message) go through the
// same queue and block the worker until answered.
//
// A batch that the worker does not wait for waits for the next frame instead: batches more often
// than the window can show them only add paints, and the paints would cost the window's thread as
// much as the new entries. A batch with a read or another blocking step goes at once.
//
// The queue's condition variable rather than a blocking queued connection does the waiting, so
// that detach() can wake a waiting worker when the window goes: from then on every call throws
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
    void ShowBatch(const EntryBatch& batch) override;
    void EnableStart() override;
    void FinishRun(std::size_t unreadFiles) override;
    void ShowError(std::string_view message) override;

    SourceMode selectedSource() override;
    std::optional<std::string> pickFolder() override;
    std::shared_ptr<const BoxText> readText(TextBox box) override;

    // Steps that may wait before the worker has to: more than a Folder run over dense text finds
    // in a frame, so that the frame rate never bounds the run. New entries wait packed, 8 bytes
    // each.
    static constexpr std::size_t MaxPending = 32768;
    // The least time from the start of one batch to the start of the next that nobody waits for.
    static constexpr int FrameMs = 16;

    // On the window's thread: carries out what is queued, at once or at the next frame.
    void drain();
    void drainSoon();

private:
    struct Step
    {
        enum class Kind
        {
            // New entries, progress steps and activity texts queued one after another: the window
            // cannot paint between them, so it shows them together.
            Show,
            BeginRun,
            SetProgressMax,
            EnableStart,
            Call
        };
        Kind kind = Kind::Show;
        // Show: the new entries.
        std::vector<ProxyEntry> results;
        // Show: the progress steps; SetProgressMax: the maximum.
        std::size_t value = 0;
        // Show: the last activity text, if any.
        std::optional<std::string> activity;
        std::function<void(TFMain&)> call;
    };

    // The step moves once, straight into the queue: moved into a parameter first, a step with no
    // activity text made GCC 12 warn that the text's bytes may be read uninitialised.
    std::uint64_t post(Step&& step, bool urgent = false);
    // Adds to the Show step at the end of the queue, or to a new one.
    template <class Change>
    void show(Change change, std::size_t room = 1);
    // Runs fn on the window's thread after every step queued before it, and waits for it.
    void call(std::function<void(TFMain&)> fn);
    void apply(std::vector<Step>& batch);

    // Where drains are posted to; valid until detach(), which runs on the window's thread.
    TFMain* m_context;
    StepQueue<Step> m_queue;
    // The window as its own thread sees it: a nested event loop inside a step may outlive it.
    QPointer<TFMain> m_window;
    // Since the last batch began; used on the window's thread only.
    QElapsedTimer m_sinceDrain;
};

} // namespace talvento
