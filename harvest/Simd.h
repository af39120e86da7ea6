#pragma once

// Vectors of 16 bytes and of 8 UTF-16 units: the few operations that the scanner and the text
// boxes' line cutting need, in the manner of simdjson's simd8, scaled down. SSE2 where the compiler
// targets it (every x86-64 compiler does); elsewhere, and with TALVENTO_PORTABLE_SCANNER, plain
// loops with the same results, so that code written on these types runs everywhere.
// TALVENTO_VECTOR says which: code whose vector form pays only with real vectors checks it.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(TALVENTO_PORTABLE_SCANNER)
#define TALVENTO_VECTOR 1
#include <emmintrin.h>
#endif

namespace talvento::simd {

// 16 bytes. A comparison gives a byte mask: 0xFF where it holds, 0 elsewhere.
struct Bytes
{
#if defined(TALVENTO_VECTOR)
    __m128i v;

    static Bytes load(const char* p)
    {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    // p[0, 8), the upper half zero.
    static Bytes loadLow(const char* p)
    {
        return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))};
    }
    static Bytes splat(char c)
    {
        return {_mm_set1_epi8(c)};
    }
    void store(char* p) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }

    friend Bytes operator==(Bytes a, Bytes b)
    {
        return {_mm_cmpeq_epi8(a.v, b.v)};
    }
    friend Bytes operator==(Bytes a, char c)
    {
        return a == splat(c);
    }
    friend Bytes operator|(Bytes a, Bytes b)
    {
        return {_mm_or_si128(a.v, b.v)};
    }
    friend Bytes operator&(Bytes a, Bytes b)
    {
        return {_mm_and_si128(a.v, b.v)};
    }

    // Where the bytes are ASCII digits.
    Bytes digits() const
    {
        // Shifted so that '0' to '9' become the ten smallest signed bytes.
        return {_mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x50)), _mm_set1_epi8(-118))};
    }
    // The bytes last first.
    Bytes reversed() const
    {
        __m128i r = _mm_shuffle_epi32(v, 0x4E);
        r = _mm_shufflelo_epi16(r, 0x1B);
        r = _mm_shufflehi_epi16(r, 0x1B);
        return {_mm_or_si128(_mm_slli_epi16(r, 8), _mm_srli_epi16(r, 8))};
    }
    // Bit i: the top bit of byte i, so for a byte mask, whether it holds at byte i.
    unsigned mask() const
    {
        return static_cast<unsigned>(_mm_movemask_epi8(v));
    }
#else
    std::array<unsigned char, 16> v;

    static Bytes load(const char* p)
    {
        Bytes b {};
        std::memcpy(b.v.data(), p, 16);
        return b;
    }
    static Bytes loadLow(const char* p)
    {
        Bytes b {};
        std::memcpy(b.v.data(), p, 8);
        return b;
    }
    static Bytes splat(char c)
    {
        Bytes b {};
        b.v.fill(static_cast<unsigned char>(c));
        return b;
    }
    void store(char* p) const
    {
        std::memcpy(p, v.data(), 16);
    }

    template <class Op>
    static Bytes each(Bytes a, Bytes b, Op op)
    {
        Bytes r {};
        for (std::size_t i = 0; i < 16; ++i) {
            r.v[i] = static_cast<unsigned char>(op(a.v[i], b.v[i]));
        }
        return r;
    }
    friend Bytes operator==(Bytes a, Bytes b)
    {
        return each(a, b, [](unsigned x, unsigned y) { return x == y ? 0xFFU : 0U; });
    }
    friend Bytes operator==(Bytes a, char c)
    {
        return a == splat(c);
    }
    friend Bytes operator|(Bytes a, Bytes b)
    {
        return each(a, b, [](unsigned x, unsigned y) { return x | y; });
    }
    friend Bytes operator&(Bytes a, Bytes b)
    {
        return each(a, b, [](unsigned x, unsigned y) { return x & y; });
    }

    Bytes digits() const
    {
        return each(*this, *this, [](unsigned x, unsigned) { return x - unsigned {'0'} < 10U ? 0xFFU : 0U; });
    }
    Bytes reversed() const
    {
        Bytes r {};
        for (std::size_t i = 0; i < 16; ++i) {
            r.v[i] = v[15 - i];
        }
        return r;
    }
    unsigned mask() const
    {
        unsigned bits = 0;
        for (unsigned i = 0; i < 16; ++i) {
            bits |= static_cast<unsigned>(v[i] >> 7) << i;
        }
        return bits;
    }
#endif
};

// 64 bytes as four vectors, for masks of one bit per byte in a machine word.
struct Bytes64
{
    Bytes part[4];

    static Bytes64 load(const char* p)
    {
        return {{Bytes::load(p), Bytes::load(p + 16), Bytes::load(p + 32), Bytes::load(p + 48)}};
    }
    friend Bytes64 operator==(const Bytes64& a, char c)
    {
        const Bytes s = Bytes::splat(c);
        return {{a.part[0] == s, a.part[1] == s, a.part[2] == s, a.part[3] == s}};
    }
    Bytes64 digits() const { return {{part[0].digits(), part[1].digits(), part[2].digits(), part[3].digits()}}; }
    // For a byte mask: whether it holds anywhere, at the cost of one mask.
    bool any() const { return ((part[0] | part[1]) | (part[2] | part[3])).mask() != 0; }
    std::uint64_t mask() const
    {
        return std::uint64_t {part[0].mask()} | std::uint64_t {part[1].mask()} << 16
            | std::uint64_t {part[2].mask()} << 32 | std::uint64_t {part[3].mask()} << 48;
    }
};

// Where byte c first stands in [p, p + size), or nullptr, as memchr answers. A Windows program
// calls the C runtime's memchr, which goes byte by byte in some runtimes (Wine's msvcrt among them),
// so there it is 64 bytes a step; elsewhere the C library's own, which is faster still.
inline const char* findByte(const char* p, std::size_t size, char c)
{
#if defined(TALVENTO_VECTOR) && defined(_WIN32)
    const char* const end = p + size;
    for (; end - p >= 64; p += 64) {
        const Bytes64 hits = Bytes64::load(p) == c;
        if (hits.any()) {
            return p + std::countr_zero(hits.mask());
        }
    }
    for (; p < end; ++p) {
        if (*p == c) {
            return p;
        }
    }
    return nullptr;
#else
    return static_cast<const char*>(std::memchr(p, c, size));
#endif
}

// 8 UTF-16 units. A comparison gives a unit mask: 0xFFFF where it holds, 0 elsewhere.
struct Units
{
#if defined(TALVENTO_VECTOR)
    __m128i v;

    static Units load(const char16_t* p)
    {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    static Units splat(char16_t u)
    {
        return {_mm_set1_epi16(static_cast<short>(u))};
    }

    friend Units operator==(Units a, Units b)
    {
        return {_mm_cmpeq_epi16(a.v, b.v)};
    }
    friend Units operator&(Units a, Units b)
    {
        return {_mm_and_si128(a.v, b.v)};
    }
    friend Units operator^(Units a, Units b)
    {
        return {_mm_xor_si128(a.v, b.v)};
    }
    // The smaller of each pair, unsigned, in SSE2's terms.
    static Units min(Units a, Units b)
    {
        return {_mm_sub_epi16(a.v, _mm_subs_epu16(a.v, b.v))};
    }

    // Units of at most 0xFF, a's then b's, as bytes.
    static Bytes narrow(Units a, Units b)
    {
        return {_mm_packus_epi16(a.v, b.v)};
    }
    // Bit i: unit mask a's unit i holds; bit 8 + i: b's.
    static unsigned mask(Units a, Units b)
    {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a.v, b.v)));
    }
#else
    std::array<char16_t, 8> v;

    static Units load(const char16_t* p)
    {
        Units u {};
        std::memcpy(u.v.data(), p, sizeof u.v);
        return u;
    }
    static Units splat(char16_t unit)
    {
        Units u {};
        u.v.fill(unit);
        return u;
    }

    template <class Op>
    static Units each(Units a, Units b, Op op)
    {
        Units r {};
        for (std::size_t i = 0; i < 8; ++i) {
            r.v[i] = static_cast<char16_t>(op(unsigned {a.v[i]}, unsigned {b.v[i]}));
        }
        return r;
    }
    friend Units operator==(Units a, Units b)
    {
        return each(a, b, [](unsigned x, unsigned y) { return x == y ? 0xFFFFU : 0U; });
    }
    friend Units operator&(Units a, Units b)
    {
        return each(a, b, [](unsigned x, unsigned y) { return x & y; });
    }
    friend Units operator^(Units a, Units b)
    {
        return each(a, b, [](unsigned x, unsigned y) { return x ^ y; });
    }
    static Units min(Units a, Units b)
    {
        return each(a, b, [](unsigned x, unsigned y) { return x < y ? x : y; });
    }
    static Bytes narrow(Units a, Units b)
    {
        Bytes r {};
        for (std::size_t i = 0; i < 8; ++i) {
            r.v[i] = static_cast<unsigned char>(a.v[i]);
            r.v[8 + i] = static_cast<unsigned char>(b.v[i]);
        }
        return r;
    }
    static unsigned mask(Units a, Units b)
    {
        unsigned bits = 0;
        for (unsigned i = 0; i < 8; ++i) {
            bits |= static_cast<unsigned>(a.v[i] >> 15) << i | static_cast<unsigned>(b.v[i] >> 15) << (8 + i);
        }
        return bits;
    }
#endif
};

} // namespace talvento::simd
