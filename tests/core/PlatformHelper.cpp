// The other program of the Windows platform tests:
//   platform-helper hold PATH ACCESS SHARE  opens PATH with CreateFileW's access and share bits (hex),
//                                          prints "held" or "refused <error>", and keeps the file
//                                          open until its standard input ends
//   platform-helper args ...                prints its arguments, one a line, as UTF-8
//   platform-helper echo                    copies standard input to standard output, writing a
//                                          line through the C library first
//   platform-helper warn TEXT               writes TEXT to standard error (through the console
//                                          where it is one)
//   platform-helper flood                   writes to standard output until that fails, then prints
//                                          to standard error whether it failed as a broken pipe
//   platform-helper controls                readies standard error for a progress line's controls,
//                                          then tells there whether its console now takes them
//   platform-helper interrupt PATH          readies its console as controls does, names PATH as a
//                                          save's new file, prints "ready" and waits ten seconds
//                                          for a Ctrl+C (which Wine makes of a SIGINT)

#include "platform/Console.h"
#include "platform/Interrupt.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>
#include <windows.h>

namespace {

using namespace talvento::platform;

void print(const std::string& line)
{
    const std::string text = line + "\n";
    writeStandardOutput(text);
}

int hold(const std::string& path, const std::string& access, const std::string& share)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), size);
    const HANDLE file = CreateFileW(wide.c_str(), std::stoul(access, nullptr, 16), std::stoul(share, nullptr, 16),
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    print(file == INVALID_HANDLE_VALUE ? "refused " + std::to_string(GetLastError()) : "held");
    char buffer[64];
    while (readStandardInput(buffer, sizeof buffer).value() > 0) { }
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return 0;
}

int echo()
{
    useBinaryStandardStreams();
    std::fputs(isTerminal(StandardStream::Output) ? "terminal\n" : "no terminal\n", stdout);
    std::fflush(stdout);
    char buffer[4096];
    for (;;) {
        const Result<std::size_t> got = readStandardInput(buffer, sizeof buffer);
        if (!got || *got == 0) {
            return got ? 0 : 1;
        }
        if (writeStandardOutput({buffer, *got})) {
            return 1;
        }
    }
}

int flood()
{
    const std::string block(65536, 'x');
    for (;;) {
        if (const std::error_code error = writeStandardOutput(block)) {
            writeStandardError(error == std::errc::broken_pipe ? "broken pipe" : "other: " + error.message());
            return 0;
        }
    }
}

int controls()
{
    const bool ready = useTerminalControls(StandardStream::Error);
    DWORD mode = 0;
    GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
    const bool on = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    writeStandardError(std::string(ready ? "ready" : "not ready") + (on ? ", controls on" : ", controls off"));
    return 0;
}

int interrupt(const std::string& path)
{
    cleanUpOnInterrupt();
    useTerminalControls(StandardStream::Error);
    detail::removeOnInterrupt(path);
    print("ready");
    Sleep(10000);
    writeStandardError("not interrupted");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = commandLineArguments(argc, argv);
    if (arguments.empty()) {
        return 2;
    }
    const std::string& command = arguments[0];
    if (command == "hold" && arguments.size() == 4) {
        return hold(arguments[1], arguments[2], arguments[3]);
    }
    if (command == "args") {
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            print(arguments[i]);
        }
        return 0;
    }
    if (command == "echo") {
        return echo();
    }
    if (command == "warn" && arguments.size() == 2) {
        writeStandardError(arguments[1]);
        return 0;
    }
    if (command == "flood") {
        return flood();
    }
    if (command == "controls") {
        return controls();
    }
    if (command == "interrupt" && arguments.size() == 2) {
        return interrupt(arguments[1]);
    }
    return 2;
}
