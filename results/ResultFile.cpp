/*
 * Turns result lines into file bytes and hands them to platform::saveFile, through which all the
 * save functions pass.
 */
#include "results/ResultFile.h"

#include "platform/SafeSave.h"

#include <functional>
#include <string_view>

namespace talvento {

std::string resultFileBytes(const std::vector<std::string>& lines)
{
    std::size_t size = 0;
    for (const std::string& line : lines) {
        // Two more for CR LF: "ab" and an empty line take 4 + 2 = 6 bytes.
        size += line.size() + 2;
    }
    std::string bytes;
    bytes.reserve(size);
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

void saveResultBytes(const std::string& path, std::string_view bytes, bool ownerOnly)
{
    platform::saveFile(path, bytes, ownerOnly);
}

void saveResultFile(const std::string& path, const std::vector<std::string>& lines)
{
    saveResultBytes(path, resultFileBytes(lines));
}

void saveResultBytes(const std::string& path, const std::function<std::string()>& makeBytes)
{
    // The bytes are complete before saving starts, so if makeBytes throws, the file is untouched.
    const std::string bytes = makeBytes();
    saveResultBytes(path, std::string_view(bytes));
}

} // namespace talvento
