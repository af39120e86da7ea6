#include "ui/WindowsDialogs.h"

#include "ui/Application.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QWidget>

#include <string>

// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <cderr.h>
#include <commdlg.h>
#include <shlobj.h>
// clang-format on

namespace talvento {

namespace {

// Room for a path as long as the system allows one.
constexpr DWORD PathChars = 32768;

HWND ownerOf(QWidget* parent)
{
    return parent != nullptr ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// What the save dialog's hook needs to ask its question.
struct SaveQuestion
{
    std::wstring title;
};

// The question before a new file is made, asked when the dialog has taken a name: Wine's dialog
// never asks it in a save dialog, whatever the flags, and asking it here gives one question, in
// the words of Qt's dialog, wherever the program runs. Answering no keeps the dialog open.
UINT_PTR CALLBACK saveDialogHook(HWND hook, UINT message, WPARAM /*wParam*/, LPARAM lParam)
{
    if (message != WM_NOTIFY) {
        return 0;
    }
    const auto* notice = reinterpret_cast<const OFNOTIFYW*>(lParam);
    if (notice->hdr.code != CDN_FILEOK) {
        return 0;
    }
    const wchar_t* path = notice->lpOFN->lpstrFile;
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    const auto* question = reinterpret_cast<const SaveQuestion*>(notice->lpOFN->lCustData);
    const std::wstring text = std::wstring(path) + L"\nThis file does not exist.\nCreate the file?";
    if (MessageBoxW(GetParent(hook), text.c_str(), question->title.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
        return 0;
    }
    SetWindowLongPtrW(hook, DWLP_MSGRESULT, 1);
    return 1;
}

} // namespace

bool systemDialogsServe()
{
    return QGuiApplication::platformName() == QStringLiteral("windows");
}

std::optional<QString> browseForFolder(QWidget* parent, const QString& prompt)
{
    const std::wstring title = wide(prompt);
    std::wstring displayName(MAX_PATH, L'\0');
    BROWSEINFOW info {};
    info.hwndOwner = ownerOf(parent);
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName.data();
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE folder = SHBrowseForFolderW(&info);
    if (folder == nullptr) {
        return std::nullopt;
    }
    std::wstring path(PathChars, L'\0');
    const bool named = SHGetPathFromIDListEx(folder, path.data(), PathChars, GPFIDL_DEFAULT) != FALSE;
    CoTaskMemFree(folder);
    if (!named || path[0] == L'\0') {
        return std::nullopt;
    }
    return QString::fromWCharArray(path.c_str());
}

std::optional<QString> saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& fileName, const QString& defaultExtension)
{
    const std::wstring caption = wide(title);
    const std::wstring extension = wide(defaultExtension);
    // The folder goes into the name field in front of the name, and no start folder is given on
    // its own: the system keeps, per program, the start folder it was first given and opens the
    // folder the program used last in its place, which would carry over from one start to the next.
    // A path in the name field decides where the dialog opens.
    const QFileInfo offered(fileName);
    const QString inFolder = QDir(folder).filePath(offered.fileName());
    QStringList names {offered.isAbsolute() ? fileName : inFolder};
    if (!names.contains(inFolder)) {
        names << inFolder;
    }
    names << offered.fileName();

    const SaveQuestion question {wide(applicationTitle())};

    for (const QString& name : names) {
        std::wstring path = wide(QDir::toNativeSeparators(name));
        path.resize(PathChars, L'\0');
        OPENFILENAMEW dialog {};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = ownerOf(parent);
        dialog.lpstrFile = path.data();
        dialog.nMaxFile = PathChars;
        dialog.lpstrInitialDir = nullptr;
        dialog.lpstrTitle = caption.c_str();
        dialog.lpstrDefExt = extension.c_str();
        dialog.lCustData = reinterpret_cast<LPARAM>(&question);
        dialog.lpfnHook = saveDialogHook;
        // The process's current folder stays where it is. A dialog with a hook can be resized only
        // when told.
        dialog.Flags
            = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
        unsigned long error = 0;
        const bool accepted
            = SaveDialogSeam::show ? SaveDialogSeam::show(dialog, error) : GetSaveFileNameW(&dialog) != FALSE;
        if (accepted) {
            return QString::fromWCharArray(path.c_str());
        }
        if (!SaveDialogSeam::show) {
            error = CommDlgExtendedError();
        }
        // A name offered last time may have become one that the dialog refuses to show (its
        // folder went away, say): the dialog opens again with the start folder's, then with the
        // name alone.
        if (error != FNERR_INVALIDFILENAME) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool mayAddFileIn(const QString& folder)
{
    const std::wstring path = wide(QDir::toNativeSeparators(folder));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    const HANDLE opened
        = CreateFileW(path.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(opened);
    return true;
}

} // namespace talvento
