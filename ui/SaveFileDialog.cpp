#include "ui/SaveFileDialog.h"

#include "ui/Application.h"
#include "ui/FileDialogState.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>

namespace talvento {

namespace {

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
        : QFileDialog(parent, QStringLiteral("Select a file name to save"), folder)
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

QString saveStartFolder(const QString& programFolder)
{
    return QFileInfo(programFolder).isWritable() ? programFolder : QDir::homePath();
}

SaveFileDialog::SaveFileDialog(QObject* parent)
    : QObject(parent)
    , m_fileName(QStringLiteral("proxies.txt"))
{
    setObjectName(QStringLiteral("SaveDialog1"));
}

bool SaveFileDialog::execute(QWidget* parent)
{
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
