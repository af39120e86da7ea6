#include "platform/Console.h"

#include "platform/Interrupt.h"
#include "platform/unix/Unix.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace talvento::platform {

using detail::lastError;
using detail::retryInterrupted;

namespace {

int fdOf(StandardStream stream)
{
    switch (stream) {
    case StandardStream::Input:
        return STDIN_FILENO;
    case StandardStream::Output:
        return STDOUT_FILENO;
    case StandardStream::Error:
        break;
    }
    return STDERR_FILENO;
}

// A descriptor that another program left non-blocking says "try again" where it would wait.
void waitFor(int fd, short events)
{
    pollfd ready {fd, events, 0};
    retryInterrupted([&] { return ::poll(&ready, 1, -1); });
}

// The file an interrupt removes, kept where a signal handler may read it.
char interruptedFile[8192];
std::atomic<bool> interruptedFileSet {false};

extern "C" void onInterrupt(int signal)
{
    if (interruptedFileSet.load()) {
        ::unlink(interruptedFile);
    }
    // The handler was reset to the default: once this one returns, the signal ends the program.
    ::raise(signal);
}

} // namespace

void detail::removeOnInterrupt(const std::string& path)
{
    interruptedFileSet.store(false);
    if (path.size() < sizeof interruptedFile) {
        std::memcpy(interruptedFile, path.c_str(), path.size() + 1);
        interruptedFileSet.store(true);
    }
}

void detail::keepOnInterrupt()
{
    interruptedFileSet.store(false);
}

// A terminal keeps no mode of the program's, so only the file is left to remove.
void cleanUpOnInterrupt()
{
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action = {};
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
            continue;
        }
        action = {};
        action.sa_handler = onInterrupt;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// Linux streams carry bytes as they are.
void reportOutputFailuresAsErrors()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void useBinaryStandardStreams() { }

bool isTerminal(StandardStream stream)
{
    return ::isatty(fdOf(stream)) == 1;
}

bool useTerminalControls(StandardStream stream)
{
    return isTerminal(stream);
}

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string> {};
}

Result<std::size_t> readStandardInput(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = retryInterrupted([&] { return ::read(STDIN_FILENO, buffer, size); });
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EAGAIN) {
            return lastError();
        }
        waitFor(STDIN_FILENO, POLLIN);
    }
}

std::error_code writeStandardOutput(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t wrote = retryInterrupted([&] { return ::write(STDOUT_FILENO, bytes.data(), bytes.size()); });
        if (wrote < 0 && errno == EAGAIN) {
            waitFor(STDOUT_FILENO, POLLOUT);
            continue;
        }
        if (wrote < 0) {
            return lastError();
        }
        if (wrote == 0) {
            return systemError(EIO);
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

void writeStandardError(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace talvento::platform
