#pragma once

// The system's side of allocateZeroed (platform/Memory.cpp holds the choice between the heap and
// the system): blocks of LargeBlock bytes and more, fresh from the system.

#include <cstddef>

namespace talvento::platform::detail {

constexpr std::size_t LargeBlock = std::size_t {2} << 20;

// Throws std::bad_alloc.
void* allocateLarge(std::size_t bytes);
void freeLarge(void* memory, std::size_t bytes) noexcept;

} // namespace talvento::platform::detail
