#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace talvento {

// The folder picker of the folder source: a folders-only dialog on the window's thread.
class FolderPicker
{
public:
    // The picked folder's path, or nothing when the user cancelled.
    static std::optional<QString> pick(QWidget* parent);
};

} // namespace talvento
