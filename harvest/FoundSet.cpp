#include "harvest/FoundSet.h"

#include "harvest/RunAborted.h"
#include "platform/Memory.h"

#include <bit>
#include <new>
#include <utility>
#include <vector>

namespace talvento {

namespace {

constexpr std::size_t InitialCapacity = 1024;

// A growth looks at the stop at least once every this many slots of the table it leaves.
constexpr std::size_t StopEvery = std::size_t {1} << 20;

// Tables from this many slots on (2 MiB, where allocateZeroed leaves the heap) stand in a room of
// RoomSlots, in which they grow in place: up to a table whose growth, which cannot stop half way,
// takes no longer than a moving growth takes to its first look at the stop. Larger ones move.
constexpr std::size_t RoomFromSlots = (std::size_t {2} << 20) / sizeof(std::uint64_t);
constexpr std::size_t RoomSlots = 2 * StopEvery;

// Up to three quarters full: a probe mostly stays in the home's cache line of eight slots.
std::size_t limitFor(std::size_t capacity)
{
    return capacity / 4 * 3;
}

} // namespace

FoundSet::FoundSet()
{
    rehash(InitialCapacity);
}

FoundSet::~FoundSet()
{
    if (m_slots != m_room.data()) {
        platform::freeZeroed(m_slots, (m_mask + 1) * sizeof(std::uint64_t));
    }
}

bool FoundSet::place(std::uint64_t entry, std::size_t at)
{
    for (;; at = (at + 1) & m_mask) {
        const std::uint64_t slot = m_slots[at];
        if (slot == entry) {
            return false;
        }
        if (slot == 0) {
            m_slots[at] = entry;
            ++m_size;
            return true;
        }
    }
}

bool FoundSet::insert(std::uint64_t entry)
{
    if (m_size >= m_limit) {
        rehash((m_mask + 1) * 2);
    }
    return place(entry, home(entry));
}

bool FoundSet::contains(std::uint64_t entry) const
{
    for (std::size_t at = home(entry);; at = (at + 1) & m_mask) {
        if (m_slots[at] == entry) {
            return true;
        }
        if (m_slots[at] == 0) {
            return false;
        }
    }
}

void FoundSet::containsBatch(const std::uint64_t* entries, std::size_t count, bool* found) const
{
    constexpr std::size_t Ahead = 16;
    while (count > 0) {
        const std::size_t n = count < Batch ? count : Batch;
        std::size_t homes[Batch];
        for (std::size_t i = 0; i < n; ++i) {
            homes[i] = home(entries[i]);
        }
        for (std::size_t i = 0; i < n && i < Ahead; ++i) {
            __builtin_prefetch(m_slots + homes[i]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (i + Ahead < n) {
                __builtin_prefetch(m_slots + homes[i + Ahead]);
            }
            bool in = false;
            for (std::size_t at = homes[i];; at = (at + 1) & m_mask) {
                if (m_slots[at] == entries[i] || m_slots[at] == 0) {
                    in = m_slots[at] != 0;
                    break;
                }
            }
            found[i] = in;
        }
        entries += n;
        found += n;
        count -= n;
    }
}

std::size_t FoundSet::insertBatch(const std::uint64_t* entries, std::size_t count, bool* isNew)
{
    // Each home is fetched this many look-ups ahead of its own, so that the misses overlap.
    constexpr std::size_t Ahead = 16;
    std::size_t added = 0;
    while (count > 0) {
        const std::size_t n = count < Batch ? count : Batch;
        // Room for the whole batch first, so that no home moves while it is looked up.
        if (m_size + n > m_limit) {
            reserve(m_size + n);
        }
        std::size_t homes[Batch];
        for (std::size_t i = 0; i < n; ++i) {
            homes[i] = home(entries[i]);
        }
        for (std::size_t i = 0; i < n && i < Ahead; ++i) {
            __builtin_prefetch(m_slots + homes[i], 1);
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (i + Ahead < n) {
                __builtin_prefetch(m_slots + homes[i + Ahead], 1);
            }
            const bool added1 = place(entries[i], homes[i]);
            isNew[i] = added1;
            added += added1 ? 1 : 0;
        }
        entries += n;
        isNew += n;
        count -= n;
    }
    return added;
}

void FoundSet::reserve(std::size_t entries)
{
    std::size_t capacity = m_mask + 1;
    while (limitFor(capacity) < entries) {
        capacity *= 2;
    }
    if (capacity != m_mask + 1) {
        rehash(capacity);
    }
}

void FoundSet::rehash(std::size_t capacity)
{
    const bool inRoom = m_slots != nullptr && m_slots == m_room.data();
    if (inRoom && capacity <= RoomSlots) {
        growInPlace(capacity);
        return;
    }
    std::uint64_t* const old = m_slots;
    const std::size_t oldCapacity = m_slots == nullptr ? 0 : m_mask + 1;
    const std::size_t oldMask = m_mask;
    const unsigned oldShift = m_shift;
    const std::size_t oldLimit = m_limit;
    // Fresh zero pages, never cleared by hand: the room's, when the table is to grow there next.
    platform::ReservedMemory room;
    if (capacity >= RoomFromSlots && capacity < RoomSlots && !platform::onlyWholeBlocksTakeLargePages()) {
        try {
            room = platform::ReservedMemory(RoomSlots * sizeof(std::uint64_t));
            room.commit(capacity * sizeof(std::uint64_t));
        } catch (const std::bad_alloc&) {
            room = {};
        }
    }
    m_slots = room.data() != nullptr
        ? static_cast<std::uint64_t*>(room.data())
        : static_cast<std::uint64_t*>(platform::allocateZeroed(capacity * sizeof(std::uint64_t)));
    m_mask = capacity - 1;
    m_shift = static_cast<unsigned>(64 - std::countr_zero(capacity));
    m_limit = limitFor(capacity);
    const std::size_t oldSize = m_size;
    // Entries of the old table stand in the order of their homes (but for a run that wrapped
    // round the end), and their new homes keep that order: the writes go front to back.
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (i % StopEvery == StopEvery - 1 && m_stop.stop_requested()) {
            if (room.data() == nullptr) {
                platform::freeZeroed(m_slots, capacity * sizeof(std::uint64_t));
            }
            m_slots = old;
            m_mask = oldMask;
            m_shift = oldShift;
            m_limit = oldLimit;
            throw RunAborted();
        }
        if (old[i] != 0) {
            // Entries are distinct: the first free slot from the home is the place.
            std::size_t at = home(old[i]);
            while (m_slots[at] != 0) {
                at = (at + 1) & m_mask;
            }
            m_slots[at] = old[i];
        }
    }
    m_size = oldSize;
    if (inRoom) {
        // The old table was the room's, which goes now.
        m_room = std::move(room);
    } else {
        if (old != nullptr) {
            platform::freeZeroed(old, oldCapacity * sizeof(std::uint64_t));
        }
        if (room.data() != nullptr) {
            m_room = std::move(room);
        }
    }
}

// The table's slots from its end on are still zero. The old entries are taken from the last to the
// first and each put at its new home or the first free slot after it, which is never before its
// old place: the slots below it, which old entries may still hold, are never passed over, so that
// no probe that runs through them can find a hole there later. The few entries whose new home lies
// below their old place (a long run near the start) or whose probe would wrap round the end go in
// last, once no old entry is left.
void FoundSet::growInPlace(std::size_t capacity)
{
    // The pass cannot stop half way, and is no longer than a moving growth's first stretch.
    if (m_stop.stop_requested()) {
        throw RunAborted();
    }
    m_room.commit(capacity * sizeof(std::uint64_t));
    std::vector<std::uint64_t> late;
    late.reserve(64);
    const std::size_t oldCapacity = m_mask + 1;
    m_mask = capacity - 1;
    m_shift = static_cast<unsigned>(64 - std::countr_zero(capacity));
    m_limit = limitFor(capacity);
    for (std::size_t i = oldCapacity; i-- > 0;) {
        const std::uint64_t entry = m_slots[i];
        if (entry == 0) {
            continue;
        }
        m_slots[i] = 0;
        std::size_t at = home(entry);
        if (at < i) {
            late.push_back(entry);
            continue;
        }
        while (at < capacity && m_slots[at] != 0) {
            ++at;
        }
        if (at == capacity) {
            late.push_back(entry);
            continue;
        }
        m_slots[at] = entry;
    }
    for (const std::uint64_t entry : late) {
        std::size_t at = home(entry);
        while (m_slots[at] != 0) {
            at = (at + 1) & m_mask;
        }
        m_slots[at] = entry;
    }
}

} // namespace talvento
