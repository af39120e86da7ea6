#include "ui/FileDialogState.h"

#include <QSettings>
#include <QString>

namespace talvento {

namespace {

#ifdef Q_OS_WIN
constexpr char NowhereFolder[] = "//./NUL/talvento";
#else
constexpr char NowhereFolder[] = "/dev/null/talvento";
#endif

} // namespace

void keepFileDialogStateInMemory()
{
    static const bool done = [] {
        // A folder below a device: nobody, root included, can make it, so no settings file is
        // ever found or created there. The program itself keeps no settings.
        const QString nowhere = QString::fromLatin1(NowhereFolder);
        QSettings::setDefaultFormat(QSettings::IniFormat);
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
                QSettings::setPath(format, scope, nowhere);
            }
        }
        return true;
    }();
    static_cast<void>(done);
}

} // namespace talvento
