#include "platform/WindowsPath.h"

#include <array>
#include <vector>

namespace talvento::platform {

namespace {

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The names that Windows opens as devices in any folder.
bool isDeviceName(std::string_view name)
{
    static constexpr std::array<std::string_view, 6> Plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const std::string_view device : Plain) {
        if (sameIgnoringCase(name, device)) {
            return true;
        }
    }
    return name.size() == 4 && name[3] >= '1' && name[3] <= '9'
        && (sameIgnoringCase(name.substr(0, 3), "com") || sameIgnoringCase(name.substr(0, 3), "lpt"));
}

// A full path: the part no ".." goes above ("\\?\C:" or "\\?\UNC\server\share") and the names
// below it.
struct FullPath
{
    std::string root;
    std::vector<std::string_view> names;
};

// Appends the names of rest, an empty name (a doubled separator) and "." left out, ".." taking
// the last name back.
void appendNames(std::string_view rest, std::vector<std::string_view>& names)
{
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end])) {
            ++end;
        }
        const std::string_view name = rest.substr(0, end);
        if (name == "..") {
            if (!names.empty()) {
                names.pop_back();
            }
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
}

// The next part of text up to a separator, taken off text with the separator.
std::string_view takePart(std::string_view& text)
{
    std::size_t end = 0;
    while (end < text.size() && !isSeparator(text[end])) {
        ++end;
    }
    const std::string_view part = text.substr(0, end);
    text.remove_prefix(end < text.size() ? end + 1 : end);
    return part;
}

// Reads a full path: "C:\...", "\\server\share\..." or either behind "\\?\"; false for any other.
bool readFullPath(std::string_view path, FullPath& full)
{
    if (path.size() >= 4 && path.substr(0, 4) == "\\\\?\\") {
        path.remove_prefix(4);
        if (path.size() >= 4 && sameIgnoringCase(path.substr(0, 4), "UNC\\")) {
            path.remove_prefix(4);
        } else if (!(path.size() >= 2 && isLetter(path[0]) && path[1] == ':')) {
            return false;
        }
    } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        path.remove_prefix(2);
    } else if (!(path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && isSeparator(path[2]))) {
        return false;
    }
    full.names.clear();
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
        full.root = "\\\\?\\" + std::string(path.substr(0, 2));
        appendNames(path.substr(2), full.names);
        return true;
    }
    const std::string_view server = takePart(path);
    const std::string_view share = takePart(path);
    if (server.empty()) {
        return false;
    }
    full.root = "\\\\?\\UNC\\" + std::string(server);
    if (!share.empty()) {
        full.root += '\\';
        full.root += share;
    }
    appendNames(path, full.names);
    return true;
}

} // namespace

std::string windowsSystemPath(std::string_view path, std::string_view currentFolder)
{
    if (path.empty()) {
        return {};
    }
    if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == '?' || path[2] == '.')
        && isSeparator(path[3])) {
        return std::string(path);
    }
    if (path.find_first_of("\\/:") == std::string_view::npos && isDeviceName(path)) {
        return "\\\\.\\" + std::string(path);
    }
    FullPath full;
    if (!readFullPath(path, full)) {
        FullPath current;
        const bool known = readFullPath(currentFolder, current);
        if (isLetter(path[0]) && path.size() >= 2 && path[1] == ':') {
            // "C:notes.txt": below the current folder when that is on the drive, else below its root.
            if (known && sameIgnoringCase(current.root, "\\\\?\\" + std::string(path.substr(0, 2)))) {
                full = current;
            } else {
                full.root = "\\\\?\\" + std::string(path.substr(0, 2));
            }
            path.remove_prefix(2);
        } else if (!known) {
            // No full folder to start from: the system makes the path full by its own rules.
            return std::string(path);
        } else if (isSeparator(path[0])) {
            full.root = current.root;
        } else {
            full = current;
        }
        appendNames(path, full.names);
    }
    std::string result = std::move(full.root);
    if (full.names.empty()) {
        result += '\\';
    }
    for (const std::string_view name : full.names) {
        result += '\\';
        result += name;
    }
    return result;
}

} // namespace talvento::platform
