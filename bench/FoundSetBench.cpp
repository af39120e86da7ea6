// found-set-bench: the found set at 10^5, 10^6 and 10^7 distinct entries, and on a stream of
// 3 million entries of which 10^6 are distinct, against the two-word table it replaced.
#include "harvest/FoundSet.h"
#include "harvest/ProxyEntry.h"
#include "tests/common/TextForms.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace talvento;

// The set as it was: 21 characters at four bits in two words, 16-byte slots, half full at most.
class TwoWordSet
{
public:
    // The slot count has to stay a power of two, since add and grow use the count less one as a
    // mask; doubling from 1024 keeps it so.
    TwoWordSet()
        : m_slots(1024)
    {
    }

    // True when the entry is new. The probe walks on from the hashed slot, wrapping at the end,
    // until it meets the same key or a free slot; the half-full limit ensures there is a free one.
    // An empty text packs to the key of a free slot, so it gives false and is not stored.
    bool add(std::string_view entry)
    {
        const Key key = pack(entry);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Key& slot = m_slots[i];
            if (slot == key) {
                return false;
            }
            if (slot.empty()) {
                slot = key;
                // The key goes in before the table grows, so that grow moves it with the rest;
                // slot is dangling afterwards. With 1024 slots the 513th entry triggers this, as
                // 1026 > 1024.
                if (++m_size * 2 > m_slots.size()) {
                    grow();
                }
                return true;
            }
        }
    }

private:
    struct Key
    {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool empty() const { return low == 0 && high == 0; }
        bool operator==(const Key&) const = default;
    };

    // Each character becomes its low four bits plus one, the first character lowest: '0' gives 1,
    // '9' gives 10, ':' gives 11 and '.' gives 15. Zero is left to mean "no character", so a text
    // and a longer one that begins with it get different keys.
    static Key pack(std::string_view entry)
    {
        const std::size_t size = entry.size();
        std::uint64_t words[3] = {};
        if (size >= 9) {
            const auto last8 = [&](std::size_t end) {
                std::uint64_t x = 0;
                std::memcpy(&x, entry.data() + end - 8, 8);
                return x;
            };
            words[0] = last8(8);
            // Loading the last 8 bytes avoids reading past the text; the shift drops those the
            // first word already has. At size 10, bytes 2 to 9 are loaded and the shift by 48
            // leaves bytes 8 and 9. This relies on little-endian loads.
            words[1] = size >= 16 ? last8(16) : last8(size) >> (8 * (16 - size));
            words[2] = size > 16 ? last8(size) >> (8 * (24 - size)) : 0;
        } else {
            std::memcpy(words, entry.data(), size);
        }
        std::uint32_t packed[3];
        for (std::size_t word = 0; word < 3; ++word) {
            const std::size_t present = std::min<std::size_t>(8, size > 8 * word ? size - 8 * word : 0);
            // Adding one also marks the bytes beyond the text, so they are masked off. A full word
            // is handled apart because shifting 64 bits by 64 is undefined.
            const std::uint64_t mask = present == 8 ? ~std::uint64_t {0} : (std::uint64_t {1} << (8 * present)) - 1;
            std::uint64_t x = ((words[word] & 0x0F0F0F0F0F0F0F0FULL) + 0x0101010101010101ULL) & mask;
            // Closes the gaps between the four-bit codes in three steps: for "12", x is 0x0302
            // before this line and 0x32 after it.
            x = (x | x >> 4) & 0x00FF00FF00FF00FFULL;
            x = (x | x >> 8) & 0x0000FFFF0000FFFFULL;
            packed[word] = static_cast<std::uint32_t>(x | x >> 16);
        }
        return {packed[0] | std::uint64_t {packed[1]} << 32, packed[2]};
    }

    // Callers keep only the low bits as the slot index, so the shifts bring the high bits down
    // into them.
    static std::size_t hash(const Key& key)
    {
        std::uint64_t h = key.low ^ (key.high * 0x9E3779B97F4A7C15ULL);
        h ^= h >> 32;
        h *= 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 29;
        return static_cast<std::size_t>(h);
    }

    void grow()
    {
        // After the swap, old holds the former slots and m_slots the doubled, empty ones. The keys
        // are known to differ, so placing them needs only a free slot, not a comparison.
        std::vector<Key> old(m_slots.size() * 2);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Key& key : old) {
            if (key.empty()) {
                continue;
            }
            std::size_t i = hash(key) & mask;
            while (!m_slots[i].empty()) {
                i = (i + 1) & mask;
            }
            m_slots[i] = key;
        }
    }

    std::vector<Key> m_slots;
    std::size_t m_size = 0;
};

// Entry texts in one buffer, 24 bytes apart, so that the texts cost no allocation of their own.
struct Texts
{
    std::vector<char> bytes;
    std::vector<std::uint8_t> lengths;
    std::string_view operator[](std::size_t i) const { return {bytes.data() + 24 * i, lengths[i]}; }
    std::size_t size() const { return lengths.size(); }
};

// n distinct entries, as dense lists have them: common ports, now and then a leading zero.
Texts distinctEntries(std::size_t n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    FoundSet seen;
    Texts texts;
    texts.bytes.resize(24 * n);
    texts.lengths.reserve(n);
    static constexpr unsigned Ports[] = {80, 8080, 3128, 1080, 8000, 8888, 443, 8118, 53281, 9999};
    while (texts.size() < n) {
        std::string text;
        for (int k = 0; k < 4; ++k) {
            const unsigned value = random() % 256;
            // Roughly one number in 256 gets the zero. Only numbers below 100 qualify, so none
            // grows past three characters.
            if (random() % 100 == 0 && value < 100) {
                text += '0';
            }
            text += std::to_string(value);
            text += k < 3 ? '.' : ':';
        }
        text += std::to_string(random() % 10 < 7 ? Ports[random() % 10] : 1 + random() % 65535);
        // A repeated entry is dropped and another drawn. The copy precedes push_back because
        // size() gives the offset of the next free place.
        if (test::addText(seen, text)) {
            std::memcpy(texts.bytes.data() + 24 * texts.size(), text.data(), text.size());
            texts.lengths.push_back(static_cast<std::uint8_t>(text.size()));
        }
    }
    return texts;
}

// Each of the distinct entries three times, shuffled: a third of the adds are new.
std::vector<std::uint32_t> threefoldStream(std::size_t distinct)
{
    std::vector<std::uint32_t> order;
    order.reserve(3 * distinct);
    for (int copy = 0; copy < 3; ++copy) {
        for (std::size_t i = 0; i < distinct; ++i) {
            order.push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

// Keeps the texts of one size only, since the library may call a benchmark several times. A call
// with another n replaces the contents behind references returned earlier.
const Texts& cachedTexts(std::size_t n)
{
    static std::size_t cachedSize = 0;
    static Texts texts;
    if (cachedSize != n) {
        texts = distinctEntries(n, 1);
        cachedSize = n;
    }
    return texts;
}

// Call after the timed loop, when iterations() is final. The inverted rate is seconds per add:
// 1'000'000 adds in 50 ms give 5e-8, shown as 50n.
void finish(benchmark::State& state, std::size_t adds)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * adds));
    state.counters["ns_per_add"] = benchmark::Counter(static_cast<double>(state.iterations() * adds),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Distinct entries into a fresh set, by text, one add at a time.
void addDistinctTexts(benchmark::State& state)
{
    const Texts& texts = cachedTexts(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Building, growing and destroying the set are all part of the measured time.
        FoundSet set;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            benchmark::DoNotOptimize(test::addText(set, texts[i]));
        }
    }
    finish(state, texts.size());
}

// The same packed, as the Folder run hands them over: in batches of a piece's entries.
void insertDistinctBatches(benchmark::State& state)
{
    const Texts& texts = cachedTexts(static_cast<std::size_t>(state.range(0)));
    // Packed before the timed loop, so the cost of packing is left out here, unlike in the runs by
    // text.
    std::vector<std::uint64_t> packed(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        packed[i] = ProxyEntry::pack(texts[i]).bits();
    }
    const auto isNew = std::make_unique<bool[]>(4096);
    for (auto _ : state) {
        FoundSet set;
        for (std::size_t i = 0; i < packed.size(); i += 4096) {
            // The last batch may be short: 100'000 entries make 24 full batches and one of 1696.
            const std::size_t n = std::min<std::size_t>(4096, packed.size() - i);
            benchmark::DoNotOptimize(set.insertBatch(packed.data() + i, n, isNew.get()));
        }
    }
    finish(state, texts.size());
}

void addDistinctTextsTwoWord(benchmark::State& state)
{
    const Texts& texts = cachedTexts(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TwoWordSet set;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            benchmark::DoNotOptimize(set.add(texts[i]));
        }
    }
    finish(state, texts.size());
}

// 3 million adds, 10^6 distinct.
struct Stream
{
    // Refers to the shared cache, so cachedTexts must not be called with another size while the
    // stream is in use.
    const Texts& texts = cachedTexts(1'000'000);
    std::vector<std::uint32_t> order = threefoldStream(1'000'000);
};

// Built on first use, so runs that leave out the stream benchmarks don't pay for it.
const Stream& stream()
{
    static const Stream s;
    return s;
}

// The shuffled order also makes the reads of the texts jump about in memory, which counts in the
// time.
void streamTexts(benchmark::State& state)
{
    const Stream& s = stream();
    for (auto _ : state) {
        FoundSet set;
        for (const std::uint32_t i : s.order) {
            benchmark::DoNotOptimize(test::addText(set, s.texts[i]));
        }
    }
    finish(state, s.order.size());
}

// The packed values are laid out in stream order, so they are read straight through; repeats can
// fall within one batch.
void streamBatches(benchmark::State& state)
{
    const Stream& s = stream();
    std::vector<std::uint64_t> packed;
    for (const std::uint32_t i : s.order) {
        packed.push_back(ProxyEntry::pack(s.texts[i]).bits());
    }
    const auto isNew = std::make_unique<bool[]>(4096);
    for (auto _ : state) {
        FoundSet set;
        for (std::size_t i = 0; i < packed.size(); i += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, packed.size() - i);
            benchmark::DoNotOptimize(set.insertBatch(packed.data() + i, n, isNew.get()));
        }
    }
    finish(state, packed.size());
}

void streamTextsTwoWord(benchmark::State& state)
{
    const Stream& s = stream();
    for (auto _ : state) {
        TwoWordSet set;
        for (const std::uint32_t i : s.order) {
            benchmark::DoNotOptimize(set.add(s.texts[i]));
        }
    }
    finish(state, s.order.size());
}

} // namespace

// The stream benchmarks are registered last: these change the cached size, which would alter the
// texts under the stream.
BENCHMARK(addDistinctTexts)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(insertDistinctBatches)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(addDistinctTextsTwoWord)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(streamTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(streamBatches)->Unit(benchmark::kMillisecond);
BENCHMARK(streamTextsTwoWord)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
