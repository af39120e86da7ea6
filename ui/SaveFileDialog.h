#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace talvento {

// Whether the user can make a file in folder.
bool canWriteIn(const QString& folder);
// Where the user keeps files: the Documents folder on Windows, the home folder elsewhere.
QString userFilesFolder();
// Where the dialog starts: the program's folder, or userFilesFolder() when canWrite says the user
// cannot make a file there (an installed program's folder is a system one).
QString saveStartFolder(const QString& programFolder, bool (*canWrite)(const QString& folder) = canWriteIn);

// The save dialog of the result list. It holds the dialog's settings between uses and makes the
// dialog window each time it runs, so that no folder is listed before the user asks. On Windows it
// is the system's own dialog, given its start folder at every opening. Whether the user may write
// in the initial folder is asked only when the dialog opens.
//
// The dialog replaces an existing file without asking, accepts only a name whose folder exists,
// and asks before it accepts the name of a file that does not exist yet; answering no keeps it
// open.
class SaveFileDialog : public QObject
{
public:
    explicit SaveFileDialog(QObject* parent);

    void setInitialDir(const QString& folder) { m_initialDir = folder; }
    QString initialDir() const { return m_initialDir; }
    // "proxies.txt" at first, then the full path accepted last.
    QString fileName() const { return m_fileName; }
    // Where the dialog opens while no path has been accepted: the initial folder, or
    // userFilesFolder() when the user cannot make a file there (saveStartFolder), asked anew each
    // time.
    QString startFolder() const;

    // Runs the dialog modally; true when the user accepted a name, which fileName() then holds.
    bool execute(QWidget* parent);

private:
    QString m_initialDir;
    QString m_fileName;
};

} // namespace talvento
