#include "platform/Memory.h"

#include "platform/MemorySystem.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace talvento::platform {

namespace {

constexpr std::size_t HugePage = detail::LargeBlock;

// Mappings are whole huge pages, so that their ends are page boundaries to unmap at.
constexpr std::size_t mappedLength(std::size_t bytes)
{
    return (bytes + HugePage - 1) & ~(HugePage - 1);
}

// A mapping of at least `bytes` that starts on a huge-page boundary, asked for huge pages; it is
// unmapped with mappedLength(bytes).
void* mapOnHugePages(std::size_t bytes, int flags)
{
    const std::size_t length = mappedLength(bytes);
    void* mapped = ::mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HugePage - 1) & ~(std::uintptr_t {HugePage} - 1);
    if (aligned > start) {
        ::munmap(mapped, aligned - start);
    }
    if (const std::size_t tail = HugePage - (aligned - start); tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    auto* memory = reinterpret_cast<void*>(aligned);
    ::madvise(memory, length, MADV_HUGEPAGE);
    return memory;
}

} // namespace

// A reservation is asked for huge pages as the blocks are.
bool onlyWholeBlocksTakeLargePages() noexcept
{
    return false;
}

// Blocks of 2 MiB and more are mapped on huge-page boundaries and asked for huge pages: one fault
// per 2 MiB in place of 512, which on a large table cost as much as the look-ups.
void* detail::allocateLarge(std::size_t bytes)
{
    return mapOnHugePages(bytes, MAP_PRIVATE | MAP_ANONYMOUS);
}

void detail::freeLarge(void* memory, std::size_t bytes) noexcept
{
    ::munmap(memory, mappedLength(bytes));
}

// Pages of a private mapping are usable from the start and get memory at their first write;
// without a reservation of swap, the space no one writes to counts against nothing.
ReservedMemory::ReservedMemory(std::size_t bytes)
    : m_memory(mapOnHugePages(bytes, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE))
    , m_size(bytes)
    , m_committed(bytes)
{
}

ReservedMemory::~ReservedMemory()
{
    if (m_memory != nullptr) {
        ::munmap(m_memory, mappedLength(m_size));
    }
}

void ReservedMemory::commit(std::size_t bytes)
{
    if (bytes > m_size) {
        throw std::bad_alloc();
    }
}

} // namespace talvento::platform
