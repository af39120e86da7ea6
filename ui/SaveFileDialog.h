#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace talvento {

// The save dialog of the result list. It holds the dialog's settings between uses and makes the
// dialog window each time it runs, so that no folder is listed before the user asks.
//
// The dialog replaces an existing file without asking, accepts only a name whose folder exists,
// and asks before it accepts the name of a file that does not exist yet; answering no keeps it
// open.
// Where the dialog starts: the program's folder, or the user's home folder when the user cannot
// write there (an installed program's folder is a system one).
QString saveStartFolder(const QString& programFolder);

class SaveFileDialog : public QObject
{
public:
    explicit SaveFileDialog(QObject* parent);

    void setInitialDir(const QString& folder) { m_initialDir = folder; }
    QString initialDir() const { return m_initialDir; }
    // "proxies.txt" at first, then the full path accepted last.
    QString fileName() const { return m_fileName; }

    // Runs the dialog modally; true when the user accepted a name, which fileName() then holds.
    bool execute(QWidget* parent);

private:
    QString m_initialDir;
    QString m_fileName;
};

} // namespace talvento
