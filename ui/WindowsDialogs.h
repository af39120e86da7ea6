#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace talvento {

// Windows' own dialogs, for the folder picker and the save dialog. They belong to the system's
// windows, so they serve only where Qt shows the window as one (the "windows" platform); a window
// on another platform, such as the tests' offscreen one, keeps Qt's dialogs.
bool systemDialogsServe();

// The shell's folder-browse dialog, modal to parent's window: the prompt above the tree, file
// system folders only, the whole tree from the desktop, and no folder selected at first. The
// picked folder's path, or nothing when the user cancelled or the folder has no path.
std::optional<QString> browseForFolder(QWidget* parent, const QString& prompt);

// The system's file-save dialog, modal to parent's window. It starts in folder with fileName
// offered, or where fileName's own folder is when that is a full path; a name without an
// extension gets defaultExtension. It accepts only a name whose folder exists, asks before it
// accepts the name of a file that does not exist yet, and replaces an existing file without
// asking; it has no read-only box and can be resized. The accepted path, or nothing when the
// user cancelled.
std::optional<QString> saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& fileName, const QString& defaultExtension);

} // namespace talvento
