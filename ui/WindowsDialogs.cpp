#include "ui/WindowsDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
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
    // The folder goes into the name field in front of the name: a path there decides where the
    // dialog starts, whereas a start folder given on its own gives way to the folder that the
    // system remembers this program used last, which would carry over from one start to the next.
    const QFileInfo offered(fileName);
    const QString first = offered.isAbsolute() ? fileName : QDir(folder).filePath(fileName);
    const QString names[] = {QDir::toNativeSeparators(first), offered.fileName()};
    const std::wstring startFolder = wide(QDir::toNativeSeparators(folder));

    for (const QString& name : names) {
        std::wstring path = wide(name);
        path.resize(PathChars, L'\0');
        OPENFILENAMEW dialog {};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = ownerOf(parent);
        dialog.lpstrFile = path.data();
        dialog.nMaxFile = PathChars;
        dialog.lpstrInitialDir = startFolder.c_str();
        dialog.lpstrTitle = caption.c_str();
        dialog.lpstrDefExt = extension.c_str();
        // The process's current folder stays where it is.
        dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT | OFN_ENABLESIZING
            | OFN_NOCHANGEDIR;
        if (GetSaveFileNameW(&dialog) != FALSE) {
            return QString::fromWCharArray(path.c_str());
        }
        // A name offered last time may have become one that the dialog refuses to show (its
        // folder went away, say): the dialog opens again with the name alone.
        if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace talvento
