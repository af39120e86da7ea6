#pragma once

#include "cli/ListFilter.h"
#include "cli/ListFormat.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// How the list is ordered before it is written.
enum class OutputOrder
{
    Found,
    ByIp,
    ByPort
};

// What one call of talvento-harvest asks for.
struct CommandLine
{
    // Files and folders in their order; "-" stands for standard input. Empty: standard input.
    std::vector<std::string> paths;
    OutputOrder order = OutputOrder::Found;
    // Written as the window saves the list; nothing: the entries go to standard output.
    std::optional<std::string> outputFile;
    // --format: the list in that form, to standard output or -o alike.
    std::optional<ListFormat> format;
    // --normalize, --drop-reserved, --port, --not-port.
    ListFilter::Options filter;
    // --exclude, in their order.
    std::vector<std::string> excludeFiles;
    // Files are decoded: UTF-16 and MIME messages (saved web pages) read as their text.
    bool decode = false;
    // --keep: the scheme and login written around each entry are kept in the list forms.
    bool keep = false;
    // Addresses and ports in separate fields (tables, CSV, JSON) are found too.
    bool pairs = false;
    bool help = false;
    bool version = false;
};

// The arguments after the program's name. Throws std::invalid_argument with a one-line message
// for a usage error.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// The text of --help.
std::string helpText();

} // namespace talvento
