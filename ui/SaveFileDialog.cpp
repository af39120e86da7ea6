#include "ui/SaveFileDialog.h"

#include "ui/Application.h"
#include "ui/FileDialogState.h"
#ifdef Q_OS_WIN
#include "ui/WindowsDialogs.h"
#endif

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace talvento {

namespace {

const QString Title = QStringLiteral("Select a file name to save");

// Names file types by their extensions alone: finding a type by content reads every file of the
// folder shown, and a file such as /proc/kmsg never answers.
class ExtensionIconProvider : public QFileIconProvider
{
public:
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir()) {
            return QFileIconProvider::type(info);
        }
        return m_types.mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }

private:
    QMimeDatabase m_types;
};

class FileNameDialog : public QFileDialog
{
public:
    FileNameDialog(QWidget* parent, const QString& folder)
        : QFileDialog(parent, Title, folder)
    {
        // Qt's own dialog on every desktop, so that the questions below are always ours.
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);
        setIconProvider(&m_icons);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setDefaultSuffix(QStringLiteral("txt"));
        setSizeGripEnabled(true);
    }

    QString acceptedPath() const { return m_acceptedPath; }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.isEmpty()) {
            return;
        }
        const QFileInfo info(files.first());
        if (!info.isDir()) {
            if (!info.absoluteDir().exists()) {
                QMessageBox::warning(this, applicationTitle(),
                                     QStringLiteral("%1\nThe folder does not exist.\nCheck the path and try again.")
                                         .arg(info.absoluteFilePath()));
                return;
            }
            if (!info.exists()
                && QMessageBox::question(
                       this, applicationTitle(),
                       QStringLiteral("%1\nThis file does not exist.\nCreate the file?").arg(info.absoluteFilePath()))
                    != QMessageBox::Yes) {
                return;
            }
            m_acceptedPath = info.absoluteFilePath();
        }
        // A folder's name opens the folder.
        QFileDialog::accept();
    }

private:
    ExtensionIconProvider m_icons;
    QString m_acceptedPath;
};

} // namespace

bool canWriteIn(const QString& folder)
{
#ifdef Q_OS_WIN
    // Qt's answer on Windows reads the read-only attribute alone, which says nothing of a folder;
    // the folder's permissions decide.
    return mayAddFileIn(folder);
#else
    return QFileInfo(folder).isWritable();
#endif
}

QString userFilesFolder()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#else
    return QDir::homePath();
#endif
}

QString saveStartFolder(const QString& programFolder, bool (*canWrite)(const QString& folder))
{
    return canWrite(programFolder) ? programFolder : userFilesFolder();
}

SaveFileDialog::SaveFileDialog(QObject* parent)
    : QObject(parent)
    , m_fileName(QStringLiteral("proxies.txt"))
{
    setObjectName(QStringLiteral("SaveDialog1"));
}

QString SaveFileDialog::startFolder() const
{
    return saveStartFolder(m_initialDir);
}

bool SaveFileDialog::execute(QWidget* parent)
{
    // Asked now, as the dialog opens, and only until a path has been accepted: the system's answer
    // may take a look at the disk that the program's start should not wait for.
    const QFileInfo last(m_fileName);
    const QString folder = last.isAbsolute() ? last.absolutePath() : startFolder();
#ifdef Q_OS_WIN
    if (systemDialogsServe()) {
        const std::optional<QString> accepted = saveFileName(parent, Title, folder, m_fileName, QStringLiteral("txt"));
        if (!accepted) {
            return false;
        }
        m_fileName = *accepted;
        return true;
    }
#endif
    keepFileDialogStateInMemory();
    FileNameDialog dialog(parent, folder);
    dialog.selectFile(last.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.acceptedPath().isEmpty()) {
        return false;
    }
    m_fileName = dialog.acceptedPath();
    return true;
}

} // namespace talvento
