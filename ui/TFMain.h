#pragma once

// The names of the window's class, its controls (in TFMain.ui) and its event handlers are fixed by
// the program's design and kept exactly as they are; they do not follow the house style.

#include "harvest/ClipboardText.h"
#include "harvest/HarvestRun.h"
#include "harvest/ProxyEntry.h"

#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace Ui {
class TFMain;
}

namespace talvento {

class SaveFileDialog;
class StatusPanels;
class TextMirror;
class WindowBridge;

// The program's one window.
class TFMain : public QWidget
{
    Q_OBJECT

public:
    // Asks the user for the folder of a Folder run; nothing when cancelled.
    using PickFolder = std::function<std::optional<QString>(QWidget* parent)>;

    // pickFolder: the folder picker's dialog when not given.
    explicit TFMain(QWidget* parent = nullptr, PickFolder pickFolder = {});
    ~TFMain() override;

    // The steps of a harvest run, carried out on the window's thread.
    void beginRun();
    void setActivity(const QString& text);
    void setProgressMax(std::size_t maximum);
    void stepProgress(std::size_t steps);
    // New entries, appended to the result list at once.
    void appendResults(const std::vector<ProxyEntry>& entries);
    void enableStart();
    void finishRun(std::size_t unreadFiles);
    void pasteClipboard();
    void showError(const QString& message);
    // The window's answers to a run.
    SourceMode selectedSource() const;
    std::optional<std::string> pickFolder();
    std::shared_ptr<const BoxText> readText(TextBox box);

    // Posted by the run's bridge from the worker's thread: carries out the queued steps.
    Q_INVOKABLE void drainRunSteps();
    Q_INVOKABLE void drainRunStepsSoon();

protected:
    // Files dragged onto the window or its Text box.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void b_startClick();
    void ButtonSaveClick();
    void b_SortIPClick();
    void rb_teClick();
    void rb_ClClick();
    void rb_FoClick();
    void b_ClearClick();
    void FormCreate();
    void b_SortPortClick();
    void Label2Click();
    // Files and folders dropped on the window: a Folder run over them, without the picker.
    void FormDragDrop(const QStringList& paths);

private:
    void showResultCount();

    QScopedPointer<Ui::TFMain> m_ui;
    SaveFileDialog* SaveDialog1;
    StatusPanels* m_panels = nullptr;
    std::shared_ptr<WindowBridge> m_bridge;
    // The Text box's text, for runs to read at once.
    std::unique_ptr<TextMirror> m_textMirror;
    // The hidden clipboard box: bytes only, never shown. Shared with a run that reads it, which
    // may outlast the window.
    std::shared_ptr<ClipboardText> MemoClTemp;
    PickFolder m_pickFolder;
};

} // namespace talvento
