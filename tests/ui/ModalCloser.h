#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace talvento::test {

// What to do with one modal window: look at it, then close it as a user would.
struct ModalStep
{
    // Which window the step is for; others are left alone (a dialog that is about to close
    // may be the active modal window for a moment).
    enum class Kind
    {
        Any,
        MessageBox,
        Dialog
    };
    Kind kind = Kind::Any;
    std::function<void(QWidget*)> inspect;
    // The button clicked on a message box.
    QMessageBox::StandardButton button = QMessageBox::Ok;
    // For a dialog that is no message box: cancel instead of accept.
    bool cancel = false;
};

// Answers the modal windows that come up, one step each, in order, so production code needs no
// hook for them. A window that comes back (a dialog kept open) counts as the next one.
class ModalScript : public QObject
{
public:
    explicit ModalScript(std::vector<ModalStep> steps)
        : m_steps(std::move(steps))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start();
    }
    // How many modal windows have been answered.
    std::size_t answered() const { return m_next; }
    bool done() const { return m_next == m_steps.size(); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == m_last || done()) {
            m_last = modal;
            return;
        }
        const ModalStep& step = m_steps[m_next];
        const bool isBox = qobject_cast<QMessageBox*>(modal) != nullptr;
        if ((step.kind == ModalStep::Kind::MessageBox && !isBox) || (step.kind == ModalStep::Kind::Dialog && isBox)) {
            return;
        }
        m_last = modal;
        ++m_next;
        if (step.inspect) {
            step.inspect(modal);
        }
        // Closing may open the next window in a nested event loop, and a timer does not fire
        // again inside its own handler: close from a queued call instead.
        const QMessageBox::StandardButton button = step.button;
        const bool cancel = step.cancel;
        QMetaObject::invokeMethod(
            modal,
            [modal, button, cancel] {
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    box->button(button)->click();
                } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                    cancel ? dialog->reject() : dialog->accept();
                }
            },
            Qt::QueuedConnection);
    }

    std::vector<ModalStep> m_steps;
    std::size_t m_next = 0;
    QWidget* m_last = nullptr;
    QTimer m_timer;
};

// Answers the next modal window only.
class ModalCloser : public ModalScript
{
public:
    explicit ModalCloser(std::function<void(QWidget*)> inspect, QMessageBox::StandardButton button = QMessageBox::Ok)
        : ModalScript({ModalStep {ModalStep::Kind::Any, std::move(inspect), button, false}})
    {
    }
};

} // namespace talvento::test
