#include "harvest/FoundSet.h"

#include "harvest/RunAborted.h"
#include "platform/Memory.h"

#include <bit>

namespace talvento {

namespace {

constexpr std::size_t InitialCapacity = 1024;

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
    platform::freeZeroed(m_slots, (m_mask + 1) * sizeof(std::uint64_t));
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
    std::uint64_t* const old = m_slots;
    const std::size_t oldCapacity = m_slots == nullptr ? 0 : m_mask + 1;
    const std::size_t oldMask = m_mask;
    const unsigned oldShift = m_shift;
    const std::size_t oldLimit = m_limit;
    // Fresh zero pages, never cleared by hand.
    m_slots = static_cast<std::uint64_t*>(platform::allocateZeroed(capacity * sizeof(std::uint64_t)));
    m_mask = capacity - 1;
    m_shift = static_cast<unsigned>(64 - std::countr_zero(capacity));
    m_limit = limitFor(capacity);
    const std::size_t oldSize = m_size;
    // Entries of the old table stand in the order of their homes (but for a run that wrapped
    // round the end), and their new homes keep that order: the writes go front to back.
    constexpr std::size_t StopEvery = std::size_t {1} << 20;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (i % StopEvery == StopEvery - 1 && m_stop.stop_requested()) {
            platform::freeZeroed(m_slots, capacity * sizeof(std::uint64_t));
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
    if (old != nullptr) {
        platform::freeZeroed(old, oldCapacity * sizeof(std::uint64_t));
    }
}

} // namespace talvento
