#include "ProxyRecognizer.h"

#include <cassert>

namespace talvento {

namespace {

// Reads the digits text[from, to) as a number; the caller bounds the count, so nothing overflows.
unsigned decimal(const char* text, std::size_t from, std::size_t to)
{
    unsigned value = 0;
    for (std::size_t i = from; i < to; ++i) {
        value = value * 10U + (static_cast<unsigned char>(text[i]) - unsigned{'0'});
    }
    return value;
}

} // namespace

bool ProxyScanner::matchAt(const char* data, std::size_t size, std::size_t colon, std::size_t searchFrom,
                           Candidate& out)
{
    // Port: greedy, up to five digits.
    std::size_t end = colon + 1;
    while (end < size && end - colon <= LookAhead && isAsciiDigit(data[end])) {
        ++end;
    }
    if (end == colon + 1) {
        return false;
    }
    bool valid = decimal(data, colon + 1, end) <= MaxPort;

    // The fourth, third and second numbers each run whole between two separators, so each must be
    // exactly the digit run there: four digits mean the full stop is not where it must be.
    std::size_t right = colon;
    for (int number = 0; number < 3; ++number) {
        std::size_t left = right;
        while (left > searchFrom && right - left < 4 && isAsciiDigit(data[left - 1])) {
            --left;
        }
        const std::size_t length = right - left;
        if (length == 0 || length == 4 || left == searchFrom || data[left - 1] != '.') {
            return false;
        }
        valid = valid && decimal(data, left, right) <= 255U;
        right = left - 1;
    }
    // The first number starts as far left as three digits and the search position allow; what
    // stands before it does not matter (1234.5.6.7:80 gives 234.5.6.7:80).
    std::size_t begin = right;
    while (begin > searchFrom && right - begin < 3 && isAsciiDigit(data[begin - 1])) {
        --begin;
    }
    if (begin == right) {
        return false;
    }
    valid = valid && decimal(data, begin, right) <= 255U;

    out.begin = begin;
    out.end = end;
    out.valid = valid;
    return true;
}

bool IsValidProxy(std::string_view candidate)
{
    // Text that is not one whole match is no candidate, so it is never valid.
    bool whole = false;
    bool valid = false;
    ProxyScanner::scanAll(candidate, [&](const Candidate& c) {
        whole = c.begin == 0 && c.end == candidate.size();
        valid = c.valid;
    });
    return whole && valid;
}

FoundSet::FoundSet()
    : m_slots(1024)
{
}

FoundSet::Key FoundSet::pack(std::string_view entry)
{
    // Four bits a character: digits 1 to 10, full stop 11, colon 12, and 0 past the end, so texts
    // of different lengths never share a key.
    assert(entry.size() <= 21);
    Key key;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        const std::uint64_t code
            = isAsciiDigit(c) ? static_cast<std::uint64_t>(c - '0') + 1U : (c == '.' ? 11U : 12U);
        if (i < 16) {
            key.low |= code << (4 * i);
        } else {
            key.high |= code << (4 * (i - 16));
        }
    }
    return key;
}

std::size_t FoundSet::hash(const Key& key)
{
    std::uint64_t h = (key.low ^ (key.high * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
}

bool FoundSet::add(std::string_view entry)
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
            if (++m_size * 2 > m_slots.size()) {
                grow();
            }
            return true;
        }
    }
}

void FoundSet::grow()
{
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

} // namespace talvento
