#include "platform/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace talvento::platform {

namespace {

constexpr std::size_t HugePage = std::size_t {2} << 20;

} // namespace

// Blocks of 2 MiB and more are mapped on huge-page boundaries and asked for huge pages: one fault
// per 2 MiB in place of 512, which on a large table cost as much as the look-ups.
void* allocateZeroed(std::size_t bytes)
{
    if (bytes < HugePage) {
        void* memory = std::calloc(bytes, 1);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }
    void* mapped = ::mmap(nullptr, bytes + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HugePage - 1) & ~(std::uintptr_t {HugePage} - 1);
    if (aligned > start) {
        ::munmap(mapped, aligned - start);
    }
    if (const std::size_t tail = HugePage - (aligned - start); tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    }
    auto* memory = reinterpret_cast<void*>(aligned);
    ::madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
}

void freeZeroed(void* memory, std::size_t bytes) noexcept
{
    if (bytes < HugePage) {
        std::free(memory);
    } else {
        ::munmap(memory, bytes);
    }
}

} // namespace talvento::platform
