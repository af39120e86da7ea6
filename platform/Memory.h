#pragma once

#include <cstddef>
#include <utility>

namespace talvento::platform {

// Zeroed memory for a big table: small blocks from the heap, large ones fresh from the system,
// whose pages come zeroed, so that nothing is cleared by hand; on huge pages (Linux) or large pages
// (Windows, where the user holds the privilege they need) where the system gives them. At least
// 16-byte aligned. Throws std::bad_alloc.
void* allocateZeroed(std::size_t bytes);

// Gives back memory from allocateZeroed(bytes), with the same bytes.
void freeZeroed(void* memory, std::size_t bytes) noexcept;

// True where allocateZeroed's large blocks are on large pages but a ReservedMemory's never are
// (Windows, for a user who holds the privilege large pages need: they are committed whole or not
// at all), so that a buffer that could grow in reserved space is better moved as it grows.
bool onlyWholeBlocksTakeLargePages() noexcept;

// Address space for a buffer that grows to a size nobody knows in advance, so that it never
// moves: reserved whole, its pages made usable as the buffer reaches them and given memory when
// first written, on huge pages where the system gives them (Linux). Reserved space costs no
// memory. At least 16-byte aligned.
class ReservedMemory
{
public:
    ReservedMemory() noexcept = default;
    // Throws std::bad_alloc.
    explicit ReservedMemory(std::size_t bytes);
    ~ReservedMemory();
    ReservedMemory(ReservedMemory&& other) noexcept { swap(other); }
    ReservedMemory& operator=(ReservedMemory&& other) noexcept
    {
        ReservedMemory gone(std::move(*this));
        swap(other);
        return *this;
    }

    void* data() const noexcept { return m_memory; }
    std::size_t size() const noexcept { return m_size; }
    // Makes at least the first `bytes` usable, at most size(). Throws std::bad_alloc.
    void commit(std::size_t bytes);
    // How many of the first bytes are usable.
    std::size_t committed() const noexcept { return m_committed; }

    void swap(ReservedMemory& other) noexcept
    {
        std::swap(m_memory, other.m_memory);
        std::swap(m_size, other.m_size);
        std::swap(m_committed, other.m_committed);
    }

private:
    void* m_memory = nullptr;
    std::size_t m_size = 0;
    std::size_t m_committed = 0;
};

} // namespace talvento::platform
