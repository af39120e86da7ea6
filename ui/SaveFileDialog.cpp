#include "SaveFileDialog.h"

#include "Application.h"

#include <QFileInfo>
#include <QMessageBox>

namespace talvento {

SaveFileDialog::SaveFileDialog(QWidget* parent)
    : QFileDialog(parent, QStringLiteral("Select a file name to save"))
{
    setObjectName(QStringLiteral("SaveDialog1"));
    // Qt's own dialog on every desktop, so that the questions below are always ours.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(QStringLiteral("txt"));
    selectFile(QStringLiteral("proxies.txt"));
    setSizeGripEnabled(true);
}

void SaveFileDialog::accept()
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
    QFileDialog::accept();
}

} // namespace talvento
