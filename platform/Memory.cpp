/*
 * Routes each block by its size alone, to the heap or the system, and frees it by the same test.
 */
#include "platform/Memory.h"

#include "platform/MemorySystem.h"

#include <cstdlib>
#include <new>

namespace talvento::platform {

void* allocateZeroed(std::size_t bytes)
{
    if (bytes >= detail::LargeBlock) {
        return detail::allocateLarge(bytes);
    }
    void* memory = std::calloc(bytes, 1);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void freeZeroed(void* memory, std::size_t bytes) noexcept
{
    // Nothing records a block's origin, so a different size could pick the wrong side: 2 MiB
    // exactly is the system's, one byte less the heap's.
    if (bytes >= detail::LargeBlock) {
        detail::freeLarge(memory, bytes);
    } else {
        std::free(memory);
    }
}

} // namespace talvento::platform
