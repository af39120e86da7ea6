#include "platform/Console.h"

#include "platform/unix/Unix.h"

#include <csignal>
#include <cstdio>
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

} // namespace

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
