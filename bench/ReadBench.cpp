// read-bench read|mmap FILE...: reads files as the harvest would, with read() into one reused
// buffer or through a sequentially advised mapping in windows, counting the colons (the first
// thing the scanner looks for), and prints the wall time. For choosing how sources are read.
#include "harvest/SourceFiles.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::size_t colons(const char* data, std::size_t length)
{
    std::size_t count = 0;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, ':', length - static_cast<std::size_t>(p - data)))) != nullptr;
         ++p) {
        ++count;
    }
    return count;
}

std::size_t viaRead(const char* path, std::vector<char>& buffer)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    std::size_t count = 0;
    for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        count += colons(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return count;
}

std::size_t viaMap(const char* path)
{
    // Windows of 64 MiB, so that the address space stays bounded for files of any size.
    constexpr std::size_t Window = std::size_t {64} << 20;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    std::size_t count = 0;
    if (fd >= 0 && ::fstat(fd, &info) == 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        for (std::size_t at = 0; at < size; at += Window) {
            const std::size_t length = std::min(Window, size - at);
            void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(at));
            if (map == MAP_FAILED) {
                break;
            }
            ::madvise(map, length, MADV_SEQUENTIAL);
            count += colons(static_cast<const char*>(map), length);
            ::munmap(map, length);
        }
    }
    ::close(fd);
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || (mode != "read" && mode != "mmap")) {
        std::fputs("usage: read-bench read|mmap FILE...\n", stderr);
        return 2;
    }
    std::vector<char> buffer(talvento::SourceReader::PieceSize);
    const auto start = std::chrono::steady_clock::now();
    std::size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        count += mode == "read" ? viaRead(argv[i], buffer) : viaMap(argv[i]);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s %.3f s, %zu colons\n", argv[1], took.count(), count);
    return 0;
}
