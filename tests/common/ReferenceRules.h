#pragma once

// The rules written out plainly, for the benchmarks and the fuzzers to compare the program's fast
// paths against, and the random numbers both draw; nothing here comes from the program's code.

#include <cstdint>
#include <string_view>

namespace talvento::reference {

// The range test of a candidate that the pattern matched whole: the four numbers between the
// separators at most 255, the port after the colon at most 65535.
inline bool inRange(std::string_view candidate)
{
    unsigned value = 0;
    for (const char c : candidate) {
        if (c == '.' || c == ':') {
            if (value > 255) {
                return false;
            }
            value = 0;
        } else {
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
    }
    return value <= 65535;
}

// splitmix64: fast, and the same sequence on every machine and every run.
inline std::uint64_t splitMix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace talvento::reference
