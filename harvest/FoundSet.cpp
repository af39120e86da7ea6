#include "harvest/FoundSet.h"

#include <bit>
#include <cstdlib>
#include <new>

namespace talvento {

namespace {

constexpr std::size_t InitialCapacity = 1024;

// calloc hands large tables out as fresh zero pages, so a new table is not cleared by hand.
std::uint64_t* allocateSlots(std::size_t capacity)
{
    void* slots = std::calloc(capacity, sizeof(std::uint64_t));
    if (slots == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<std::uint64_t*>(slots);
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
    std::free(m_slots);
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
            __builtin_prefetch(m_slots + homes[i], 1);
        }
        for (std::size_t i = 0; i < n; ++i) {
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
    m_size = 0;
    // Entries of the old table stand in the order of their homes (but for a run that wrapped
    // round the end), and their new homes keep that order: the writes go front to back.
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i] != 0) {
            place(old[i], home(old[i]));
        }
    }
    std::free(old);
}

} // namespace talvento
