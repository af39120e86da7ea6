#include "ui/FolderPicker.h"

#include <QFileDialog>

namespace talvento {

namespace {

struct PresetAnswer
{
    bool set = false;
    std::optional<QString> folder;
};

PresetAnswer& preset()
{
    static PresetAnswer answer;
    return answer;
}

} // namespace

std::optional<QString> FolderPicker::pick(QWidget* parent)
{
    if (preset().set) {
        preset().set = false;
        return std::exchange(preset().folder, std::nullopt);
    }
    const QString folder = QFileDialog::getExistingDirectory(parent, QStringLiteral("Select a directory please"),
                                                             QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

void FolderPicker::setNextAnswer(std::optional<QString> folder)
{
    preset().set = true;
    preset().folder = std::move(folder);
}

} // namespace talvento
