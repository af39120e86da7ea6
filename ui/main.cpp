#include "harvest/RunOwner.h"
#include "talvento/Config.h"
#include "ui/Application.h"
#include "ui/TFMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>

#include <chrono>
#include <cstdio>
#include <cstdlib>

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

    int status = 0;
    {
        talvento::TFMain FMain;
        talvento::showCentred(FMain);
        status = QApplication::exec();
    }
    // The window has gone, so a worker that waits on a step is already ending; a run still inside
    // its loops stops at its next piece, batch of lines or folder. One stuck in a system call does
    // not hold the program: the process ends without running the destructors that the thread may
    // still use, with a status of its own, so that whoever started the program can tell.
    using namespace std::chrono_literals;
    if (!talvento::RunOwner::program().stop(100ms)) {
        constexpr int RunLeftBehind = 3;
        std::fflush(nullptr);
        std::_Exit(status == 0 ? RunLeftBehind : status);
    }
    return status;
}
