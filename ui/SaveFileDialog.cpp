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
#include <QTemporaryFile>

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
    // the folder's permissions decide, and making a file there is the one sure way to ask them.
    // The probe goes with its object.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("talvento-probe-XXXXXX.tmp")));
    return probe.open();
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

bool SaveFileDialog::execute(QWidget* parent)
{
#ifdef Q_OS_WIN
    if (systemDialogsServe()) {
        const std::optional<QString> accepted
            = saveFileName(parent, Title, m_initialDir, m_fileName, QStringLiteral("txt"));
        if (!accepted) {
            return false;
        }
        m_fileName = *accepted;
        return true;
    }
#endif
    keepFileDialogStateInMemory();
    const QFileInfo last(m_fileName);
    FileNameDialog dialog(parent, last.isAbsolute() ? last.absolutePath() : m_initialDir);
    dialog.selectFile(last.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.acceptedPath().isEmpty()) {
        return false;
    }
    m_fileName = dialog.acceptedPath();
    return true;
}

} // namespace talvento
