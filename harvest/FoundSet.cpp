#include "harvest/FoundSet.h"

#include <bit>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace talvento {

namespace {

constexpr std::size_t InitialCapacity = 1024;

constexpr std::size_t HugePage = std::size_t {2} << 20;

// Fresh zero pages, never cleared by hand. Tables of 2 MiB and more are mapped on huge-page
// boundaries and asked for huge pages: one fault per 2 MiB in place of 512, which on a large set
// cost as much as the look-ups.
std::uint64_t* allocateSlots(std::size_t capacity)
{
    const std::size_t bytes = capacity * sizeof(std::uint64_t);
    if (bytes < HugePage) {
        void* slots = std::calloc(capacity, sizeof(std::uint64_t));
        if (slots == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<std::uint64_t*>(slots);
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
    auto* slots = reinterpret_cast<void*>(aligned);
    ::madvise(slots, bytes, MADV_HUGEPAGE);
    return static_cast<std::uint64_t*>(slots);
}

void freeSlots(std::uint64_t* slots, std::size_t capacity)
{
    const std::size_t bytes = capacity * sizeof(std::uint64_t);
    if (bytes < HugePage) {
        std::free(slots);
    } else {
        ::munmap(slots, bytes);
    }
}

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
    freeSlots(m_slots, m_mask + 1);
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
    m_slots = allocateSlots(capacity);
    m_mask = capacity - 1;
    m_shift = static_cast<unsigned>(64 - std::countr_zero(capacity));
    m_limit = limitFor(capacity);
    const std::size_t oldSize = m_size;
    // Entries of the old table stand in the order of their homes (but for a run that wrapped
    // round the end), and their new homes keep that order: the writes go front to back.
    for (std::size_t i = 0; i < oldCapacity; ++i) {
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
        freeSlots(old, oldCapacity);
    }
}

} // namespace talvento
