#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvento {

// The order that this exchange sort leaves, as the original positions in their new order:
//     for i in 0..n-2: for j in i+1..n-1: if values[i] > values[j]: swap(values[i], values[j])
// Equal values never swap, so the order among them depends on the whole history of swaps; that
// order is what callers need, not merely some stable sort. The order is derived class by class
// without performing the swaps, in O(n log n) rather than n²/2 comparisons and up to as many swaps.
// If swaps is given, it receives the number of swaps that sort makes.
std::vector<std::size_t> exchangeSortOrder(const std::vector<std::uint64_t>& values, std::uint64_t* swaps = nullptr);

} // namespace talvento
