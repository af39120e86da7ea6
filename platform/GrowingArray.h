#pragma once

#include "platform/Memory.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace talvento::platform {

// An array of plain values that grows to a size nobody knows in advance without copying them:
// its room is reserved address space, a large piece at the first growth, and only a growth past
// that moves the values, once, into room at least twice as big. Where memory is scarce enough
// that even the reservation fails, the room is just what is asked for.
template <typename T>
class GrowingArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit GrowingArray(std::size_t firstRoomBytes = std::size_t {1} << 30) noexcept
        : m_firstRoom(firstRoomBytes)
    {
    }

    T* data() noexcept { return static_cast<T*>(m_room.data()); }
    const T* data() const noexcept { return static_cast<const T*>(m_room.data()); }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + m_size; }
    T& operator[](std::size_t at) noexcept { return data()[at]; }
    const T& operator[](std::size_t at) const noexcept { return data()[at]; }
    T& back() noexcept { return data()[m_size - 1]; }
    const T& back() const noexcept { return data()[m_size - 1]; }

    // Throws std::bad_alloc, leaving the array as it was.
    void reserve(std::size_t count)
    {
        if (count > m_usable) {
            grow(count);
        }
    }
    void push_back(const T& value)
    {
        const T copy = value;
        reserve(m_size + 1);
        data()[m_size++] = copy;
    }
    void append(const T* values, std::size_t count)
    {
        reserve(m_size + count);
        if (count > 0) {
            std::memcpy(data() + m_size, values, count * sizeof(T));
        }
        m_size += count;
    }
    void pop_back() noexcept { --m_size; }
    // Keeps the first `count` values.
    void truncate(std::size_t count) noexcept { m_size = std::min(m_size, count); }

private:
    void grow(std::size_t count)
    {
        if (count > (std::size_t {1} << 62) / sizeof(T)) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = count * sizeof(T);
        if (bytes > m_room.size()) {
            ReservedMemory room = reserveRoom(std::max({m_firstRoom, 2 * m_room.size(), 2 * bytes}), bytes);
            room.commit(std::max(bytes, m_size * sizeof(T)));
            if (m_size > 0) {
                std::memcpy(room.data(), m_room.data(), m_size * sizeof(T));
            }
            m_room = std::move(room);
        } else {
            m_room.commit(bytes);
        }
        m_usable = m_room.committed() / sizeof(T);
    }

    static ReservedMemory reserveRoom(std::size_t wanted, std::size_t needed)
    {
        try {
            return ReservedMemory(wanted);
        } catch (const std::bad_alloc&) {
            return ReservedMemory(needed);
        }
    }

    std::size_t m_firstRoom;
    ReservedMemory m_room;
    std::size_t m_usable = 0;
    std::size_t m_size = 0;
};

} // namespace talvento::platform
