#pragma once

#include "harvest/ProxyEntry.h"
#include "platform/Memory.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>

namespace talvento {

// The set of distinct entries found by one run, keyed by the exact text (as a packed ProxyEntry,
// which is equal exactly when the texts are identical).
//
// An open-addressing table of 8-byte slots, linear probing, 0 for a free slot. A slot's home is
// taken from the high bits of the hash, so that on doubling the entries move to their new homes in
// the order they stand in: the rehash runs through memory front to back, without a miss per entry.
// Look-ups in batches prefetch every home first, so that the misses of a large set overlap.
// A table of some MiB grows where it stands, into address space reserved after it: only the new
// part takes fresh pages, each of which is a fault where the system gives no large pages (and where
// it gives them to whole blocks only, the table moves as it grows, on them).
class FoundSet
{
public:
    // How many entries insertBatch makes room for and hashes at a time.
    static constexpr std::size_t Batch = 256;

    FoundSet();
    ~FoundSet();
    FoundSet(const FoundSet&) = delete;
    FoundSet& operator=(const FoundSet&) = delete;

    // Adds a packed entry (ProxyEntry::bits(), never 0); true when it was new.
    bool insert(std::uint64_t entry);
    // Adds entries[0, count) in their order, as insert one by one would; isNew[i] tells whether
    // entries[i] was new (a repeat inside the batch is not). Returns how many were new.
    std::size_t insertBatch(const std::uint64_t* entries, std::size_t count, bool* isNew);
    bool contains(std::uint64_t entry) const;
    // found[i] = contains(entries[i]), the look-ups overlapping as in insertBatch.
    void containsBatch(const std::uint64_t* entries, std::size_t count, bool* found) const;

    // Once stop is requested, a growth of a large table, which takes a noticeable time, gives up
    // (RunAborted, the set as it was before), so that a run that is asked to stop is not held.
    void setStop(std::stop_token stop) { m_stop = std::move(stop); }

    // Makes room for this many entries in all without growing again.
    void reserve(std::size_t entries);
    std::size_t size() const { return m_size; }

private:
    static std::uint64_t hash(std::uint64_t entry)
    {
        // The packed word's low bits are the port and the last number; the high bits of the
        // product depend on every bit.
        std::uint64_t h = entry * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 31;
        return h * 0xBF58476D1CE4E5B9ULL;
    }
    std::size_t home(std::uint64_t entry) const { return static_cast<std::size_t>(hash(entry) >> m_shift); }
    bool place(std::uint64_t entry, std::size_t at);
    void rehash(std::size_t capacity);
    void growInPlace(std::size_t capacity);

    std::stop_token m_stop;
    // Holds the table once it is large, up to the size it grows to in place.
    platform::ReservedMemory m_room;
    std::uint64_t* m_slots = nullptr;
    std::size_t m_mask = 0;
    unsigned m_shift = 0;
    std::size_t m_size = 0;
    // Grows once m_size passes this.
    std::size_t m_limit = 0;
};

} // namespace talvento
