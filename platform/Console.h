#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvento::platform {

enum class StandardStream
{
    Input,
    Output,
    Error,
};

// A closed output pipe and a file size limit become errors of the write that meets them instead of
// signals that end the program (Linux; Windows has no such signals).
void reportOutputFailuresAsErrors();

// Ctrl+C, Ctrl+Break and the closing of its console (Windows), SIGINT and SIGTERM (Linux) still end
// the program as they would, with the status they give, but first the console gets back the mode
// the program found it in and the new file of a save under way is removed. An interrupt that the
// program was started to ignore stays ignored (Linux).
void cleanUpOnInterrupt();

// Makes standard input, output and error carry bytes as they are, for the C library's streams
// too: no newline translation on Windows, nothing to do on Linux.
void useBinaryStandardStreams();

// True when the stream is a terminal (Linux) or a console (Windows).
bool isTerminal(StandardStream stream);

// Readies a terminal or console for the line controls of a progress line: "\r" back to the start
// of the line and "\033[K" to clear the rest of it. Nothing to do on Linux; on Windows the console
// takes them only in its virtual-terminal mode, which is switched on until the program ends. False
// when the stream is no terminal or console, or a console that has no such mode (before Windows 10).
bool useTerminalControls(StandardStream stream);

// The program's arguments after its name, as UTF-8. On Windows they come from the wide command
// line, whatever the code page, and an argument with "*" or "?" outside quotes stands for the
// names that match it in its folder, as Windows programs expand them (cmd does not): in the order
// of the system's listing, each with the argument's folder part; one that matches nothing stays.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Reads up to size bytes of standard input, waiting for them; 0 at its end. On Windows a pipe
// whose writer has gone is an end, not an error.
Result<std::size_t> readStandardInput(char* buffer, std::size_t size);

// Writes all of bytes to standard output, waiting where it is full. A reader that has gone fails
// with an error equal to std::errc::broken_pipe.
std::error_code writeStandardOutput(std::string_view bytes);

// Writes UTF-8 text to standard error: to a Windows console through its wide-character call, so
// that names in any language show right; elsewhere as the bytes they are.
void writeStandardError(std::string_view text);

} // namespace talvento::platform
