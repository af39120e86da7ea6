#include "ui/Application.h"

#include "ui/TextBytes.h"

#include <QCoreApplication>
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

void centreFrame(QWidget& window)
{
    const QRect screen = window.screen()->availableGeometry();
    const QSize frame = window.frameGeometry().size();
    // A window's position is its frame's.
    window.move(screen.topLeft()
                + QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2));
}

class CentreWhenExposed : public QObject
{
public:
    explicit CentreWhenExposed(QWidget& window)
        : QObject(&window)
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && m_window.windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            centreFrame(m_window);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& m_window;
};

} // namespace

void showCentred(QWidget& window)
{
    window.winId();
    window.windowHandle()->installEventFilter(new CentreWhenExposed(window));
    centreFrame(window);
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
