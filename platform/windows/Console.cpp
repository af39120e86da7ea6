#include "platform/Console.h"

#include "platform/Interrupt.h"
#include "platform/windows/Windows.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

namespace talvento::platform {

using detail::lastError;
using detail::narrow;
using detail::widen;

namespace {

constexpr std::size_t MaxTransfer = std::size_t {1} << 26;

HANDLE handleOf(StandardStream stream)
{
    switch (stream) {
    case StandardStream::Input:
        return ::GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::Output:
        return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::Error:
        break;
    }
    return ::GetStdHandle(STD_ERROR_HANDLE);
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

struct ConsoleMode
{
    HANDLE console = nullptr;
    DWORD mode = 0;
};

// The console whose mode the program changed, and the mode it had before.
ConsoleMode& changedConsoleMode()
{
    static ConsoleMode changed;
    return changed;
}

// The file an interrupt removes, kept where the handler's thread may read it.
wchar_t interruptedFile[32768];
std::atomic<bool> interruptedFileSet {false};

void restoreConsoleMode()
{
    const ConsoleMode& changed = changedConsoleMode();
    if (changed.console != nullptr) {
        ::SetConsoleMode(changed.console, changed.mode);
    }
}

// Runs on a thread of its own while the program goes on; the system's own handler, which comes
// next, ends the program with the status of an interrupt.
BOOL WINAPI onInterrupt(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        restoreConsoleMode();
        if (interruptedFileSet.load()) {
            ::DeleteFileW(interruptedFile);
        }
    }
    return FALSE;
}

struct Argument
{
    std::wstring text;
    // Some of it stood in double quotes, which keeps its wildcards as they are.
    bool quoted = false;
};

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// The arguments after the program's name, cut as the C runtime of Windows programs cuts its
// command line: blanks part them unless quoted; 2n backslashes before a quote stand for n and the
// quote opens or closes, 2n + 1 stand for n and a literal quote; other backslashes are literal;
// two quotes inside quotes are one literal quote. The name itself ends at its closing quote or
// first blank, with no escapes.
std::vector<Argument> splitCommandLine(std::wstring_view line)
{
    std::size_t at = 0;
    if (at < line.size() && line[at] == L'"') {
        const std::size_t close = line.find(L'"', 1);
        at = close == std::wstring_view::npos ? line.size() : close + 1;
    }
    while (at < line.size() && !isBlank(line[at])) {
        ++at;
    }
    std::vector<Argument> arguments;
    for (;;) {
        while (at < line.size() && isBlank(line[at])) {
            ++at;
        }
        if (at == line.size()) {
            return arguments;
        }
        Argument argument;
        bool inQuotes = false;
        while (at < line.size() && (inQuotes || !isBlank(line[at]))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == L'\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == L'"') {
                argument.text.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    argument.text += L'"';
                } else if (inQuotes && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument.text += L'"';
                    ++at;
                } else {
                    inQuotes = !inQuotes;
                    argument.quoted = true;
                }
                ++at;
            } else {
                argument.text.append(backslashes, L'\\');
                if (at < line.size() && (inQuotes || !isBlank(line[at]))) {
                    argument.text += line[at];
                    ++at;
                }
            }
        }
        arguments.push_back(std::move(argument));
    }
}

// The names that match a pattern with wildcards in its last part, each after the pattern's
// folder part, in the listing's order; the pattern itself when none does.
void expandInto(const std::wstring& pattern, std::vector<std::string>& arguments)
{
    const std::size_t separator = pattern.find_last_of(L"\\/:");
    const std::string folder
        = separator == std::wstring::npos ? std::string() : narrow(pattern.substr(0, separator + 1));
    const std::size_t before = arguments.size();
    WIN32_FIND_DATAW data {};
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring_view name(data.cFileName);
            if (name != L"." && name != L"..") {
                arguments.push_back(folder + narrow(name));
            }
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    if (arguments.size() == before) {
        arguments.push_back(narrow(pattern));
    }
}

} // namespace

void reportOutputFailuresAsErrors() { }

void detail::removeOnInterrupt(const std::string& path)
{
    interruptedFileSet.store(false);
    const std::wstring wide = widen(path);
    if (wide.size() < std::size(interruptedFile)) {
        std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, interruptedFile);
        interruptedFileSet.store(true);
    }
}

void detail::keepOnInterrupt()
{
    interruptedFileSet.store(false);
}

void cleanUpOnInterrupt()
{
    ::SetConsoleCtrlHandler(onInterrupt, TRUE);
}

void useBinaryStandardStreams()
{
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool isTerminal(StandardStream stream)
{
    return isConsole(handleOf(stream));
}

bool useTerminalControls(StandardStream stream)
{
    const HANDLE console = handleOf(stream);
    DWORD mode = 0;
    if (!isConsole(console) || !::GetConsoleMode(console, &mode)) {
        return false;
    }
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return true;
    }
    if (!::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        return false;
    }
    // The console outlives the program and goes back to the shell that started it, which may not
    // want the mode. The standard streams on a console share its screen, so the first one changed
    // is the one to set back.
    ConsoleMode& changed = changedConsoleMode();
    if (changed.console == nullptr) {
        changed = {console, mode};
        std::atexit(restoreConsoleMode);
    }
    return true;
}

std::vector<std::string> commandLineArguments(int /*argc*/, char** /*argv*/)
{
    std::vector<std::string> arguments;
    for (const Argument& argument : splitCommandLine(::GetCommandLineW())) {
        if (!argument.quoted && argument.text.find_first_of(L"*?") != std::wstring::npos) {
            expandInto(argument.text, arguments);
        } else {
            arguments.push_back(narrow(argument.text));
        }
    }
    return arguments;
}

Result<std::size_t> readStandardInput(char* buffer, std::size_t size)
{
    DWORD got = 0;
    if (!::ReadFile(handleOf(StandardStream::Input), buffer, static_cast<DWORD>(std::min(size, MaxTransfer)), &got,
                    nullptr)) {
        // A pipe whose writer has gone has ended.
        if (::GetLastError() == ERROR_BROKEN_PIPE) {
            return std::size_t {0};
        }
        // A message of a message-mode pipe longer than the buffer: its first part was read, the
        // rest comes next.
        if (::GetLastError() == ERROR_MORE_DATA) {
            return std::size_t {got};
        }
        return lastError();
    }
    return std::size_t {got};
}

std::error_code writeStandardOutput(std::string_view bytes)
{
    const HANDLE output = handleOf(StandardStream::Output);
    while (!bytes.empty()) {
        DWORD wrote = 0;
        if (!::WriteFile(output, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), MaxTransfer)), &wrote,
                         nullptr)) {
            return lastError();
        }
        if (wrote == 0) {
            return systemError(ERROR_WRITE_FAULT);
        }
        bytes.remove_prefix(wrote);
    }
    return {};
}

void writeStandardError(std::string_view text)
{
    const HANDLE error = handleOf(StandardStream::Error);
    if (isConsole(error)) {
        const std::wstring wide = widen(text);
        DWORD wrote = 0;
        ::WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &wrote, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace talvento::platform
