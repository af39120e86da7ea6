#include "talvento/Config.h"
#include "ui/Application.h"
#include "ui/TFMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The installed menu entry's name, so that a desktop matches the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TALVENTO_APP_ID));
    QApplication::setApplicationVersion(QStringLiteral(TALVENTO_VERSION));
    // The application's icon serves the window and the taskbar; the window has none of its own.
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/icons/talvento-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);

    talvento::TFMain FMain;
    talvento::showCentred(FMain);
    return QApplication::exec();
}
