#include "ui/FolderPicker.h"

#include "ui/FileDialogState.h"
#ifdef Q_OS_WIN
#include "ui/WindowsDialogs.h"
#endif

#include <QFileDialog>

namespace talvento {

std::optional<QString> FolderPicker::pick(QWidget* parent)
{
    const QString prompt = QStringLiteral("Select a directory please");
#ifdef Q_OS_WIN
    if (systemDialogsServe()) {
        return browseForFolder(parent, prompt);
    }
#endif
    keepFileDialogStateInMemory();
    // Qt's own dialog whatever the platform theme, so that no desktop's dialog keeps a history
    // of its own. No folder is chosen at first.
    QFileDialog dialog(parent, prompt);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

} // namespace talvento
