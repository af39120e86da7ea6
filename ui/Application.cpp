#include "ui/Application.h"

#include "ui/TextBytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace talvento {

QString applicationTitle(const QString& programFilePath)
{
    QString name = QFileInfo(programFilePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        name.truncate(dot);
    }
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    return applicationTitle(QCoreApplication::applicationFilePath());
}

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
        return message + QLatin1Char('.');
    }
    return message;
}

void showErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), errorBoxText(message), QMessageBox::Ok, parent);
    box.exec();
}

namespace {

// Where the window's frame stands centred on its screen's available area, with the frame the
// window has now.
QPoint centredFramePosition(const QWindow& window)
{
    const QRect screen = window.screen()->availableGeometry();
    const QSize frame = window.frameGeometry().size();
    return screen.topLeft() + QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2);
}

// A window manager frames and places a window only after it has been asked to map it, and tells
// the frame's size later still, so the first placement uses a frame it does not yet know, and the
// manager may place the window its own way after it. For a short while after the window is first
// exposed, every move, expose or frame change that leaves the frame off centre puts it back, a
// few times at most, so that a manager that insists on its own place is not fought for long.
class KeepCentredWhileMapping : public QObject
{
public:
    explicit KeepCentredWhileMapping(QWidget& widget)
        : QObject(&widget)
        , m_widget(widget)
        , m_window(*widget.windowHandle())
    {
        m_window.installEventFilter(this);
        m_widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
            // Qt takes the frame's new margins in only after this event has been handled.
            QMetaObject::invokeMethod(this, &KeepCentredWhileMapping::check, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void check()
    {
        if (!m_window.isExposed()) {
            return;
        }
        if (!m_settling.isValid()) {
            m_settling.start();
        }
        if (m_settling.elapsed() > SettleMs || m_moves >= MaxMoves) {
            m_window.removeEventFilter(this);
            m_widget.removeEventFilter(this);
            deleteLater();
            return;
        }
        const QPoint centred = centredFramePosition(m_window);
        if (m_window.framePosition() != centred) {
            ++m_moves;
            m_window.setFramePosition(centred);
        }
    }

    static constexpr qint64 SettleMs = 1500;
    static constexpr int MaxMoves = 4;
    QWidget& m_widget;
    QWindow& m_window;
    QElapsedTimer m_settling;
    int m_moves = 0;
};

} // namespace

void showCentred(QWidget& window)
{
    window.winId();
    new KeepCentredWhileMapping(window);
    window.windowHandle()->setFramePosition(centredFramePosition(*window.windowHandle()));
    window.show();
}

void runHandler(QWidget* parent, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        showErrorBox(parent, fromErrorText(error.what()));
    }
}

} // namespace talvento
