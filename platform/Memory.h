#pragma once

#include <cstddef>

namespace talvento::platform {

// Zeroed memory for a big table: small blocks from the heap, large ones fresh from the system,
// whose pages come zeroed, so that nothing is cleared by hand; on huge pages (Linux) or large pages
// (Windows, where the user holds the privilege they need) where the system gives them. At least
// 16-byte aligned. Throws std::bad_alloc.
void* allocateZeroed(std::size_t bytes);

// Gives back memory from allocateZeroed(bytes), with the same bytes.
void freeZeroed(void* memory, std::size_t bytes) noexcept;

} // namespace talvento::platform
