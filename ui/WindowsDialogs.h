#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;
struct tagOFNW;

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

// A seam for tests: when set, it is handed the fields of the save dialog in place of the system,
// and answers as GetSaveFileNameW does: true for a name accepted, which it leaves in the name
// field; false with what CommDlgExtendedError() would then say in error.
struct SaveDialogSeam
{
    inline static std::function<bool(tagOFNW& dialog, unsigned long& error)> show;
};

// Whether the system lets the user add a file to folder, asked of the folder itself (opened for
// adding a file), with no file made.
bool mayAddFileIn(const QString& folder);

} // namespace talvento
