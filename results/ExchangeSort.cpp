#include "results/ExchangeSort.h"

#include <algorithm>
#include <numeric>
#include <span>

namespace talvento {

namespace {

// Counts per position, with prefix sums and "n-th counted position" in O(log n).
class Fenwick
{
public:
    Fenwick(std::size_t size, bool full)
        : m_tree(size + 1, 0)
    {
        if (full) {
            for (std::size_t k = 1; k <= size; ++k) {
                m_tree[k] = k & (~k + 1);
            }
        }
    }

    void add(std::size_t position)
    {
        for (std::size_t k = position + 1; k < m_tree.size(); k += k & (~k + 1)) {
            ++m_tree[k];
        }
    }

    void remove(std::size_t position)
    {
        for (std::size_t k = position + 1; k < m_tree.size(); k += k & (~k + 1)) {
            --m_tree[k];
        }
    }

    std::size_t countBefore(std::size_t position) const
    {
        std::size_t count = 0;
        for (std::size_t k = position; k > 0; k -= k & (~k + 1)) {
            count += m_tree[k];
        }
        return count;
    }

    // The position of the counted item with index nth (from 0) in position order.
    std::size_t nthCounted(std::size_t nth) const
    {
        std::size_t position = 0;
        std::size_t step = 1;
        while (step * 2 < m_tree.size()) {
            step *= 2;
        }
        for (; step > 0; step /= 2) {
            if (position + step < m_tree.size() && m_tree[position + step] <= nth) {
                position += step;
                nth -= m_tree[position];
            }
        }
        return position;
    }

private:
    std::vector<std::size_t> m_tree;
};

// Appends the members of one class of equal values in the order the exchange sort leaves them.
// members: their starting positions, ascending; ranks[k]: how many smaller values stand before
// members[k] at the start; below: how many values are smaller in all.
//
// Why this is exact. Let B be the start positions of the smaller values, b_0 < b_1 < ...
// (1) A pass removes the leftmost position of B from the positions that hold smaller values at or
//     after the pass index: the first smaller value in the pass is a swap-chain link, it receives
//     the previous link's element, which is not smaller, and only the pass index gains a smaller
//     value. So before pass i (i < below) the smaller values stand exactly at b_i, b_(i+1), ...
// (2) Only the leftmost member (the head) ever moves: a chain link must be smaller than everything
//     before it in the pass, and the head is never smaller than an equal member to its right.
// (3) By (1), the head is a link in pass i exactly when it stands before b_i, and then it moves to
//     the next smaller value after it, which is b_i. Once moving it moves in every pass, as b rises.
// So from pass ranks[0] to pass below - 1 the head moves to b_i; its place in the class is found by
// merging those targets with the members' positions, a queue of the members that have moved so far
// that rotates by one for each target passed between two members. Afterwards the class is taken
// out in position order. Each move is one swap, so the class makes below - ranks[0] swaps.
void appendClassOrder(std::span<const std::size_t> members, std::span<const std::size_t> ranks, std::size_t below,
                      std::vector<std::size_t>& order)
{
    const std::size_t firstPass = ranks[0];
    const std::size_t moves = below - firstPass;

    // The queue as a ring kept in one linear order, with the index of its front; a member that
    // joins goes in just before the front. Only where each one went in is noted here, and the
    // linear order is rebuilt afterwards, so a large class costs O(m log m), not O(m^2).
    std::vector<std::size_t> insertedAt;
    std::size_t front = 0;
    std::size_t mergedSoFar = 0;
    std::size_t joined = 0;
    for (; joined < members.size(); ++joined) {
        // Place of this member among the targets and members, merged in position order.
        const std::size_t merged = ranks[joined] - firstPass + joined + 1;
        if (merged > moves) {
            break;
        }
        if (joined > 0) {
            front = (front + (merged - 1 - mergedSoFar)) % joined;
        }
        insertedAt.push_back(front);
        front = (front + 1) % (joined + 1);
        mergedSoFar = merged;
    }
    if (joined > 0) {
        front = (front + (moves - mergedSoFar)) % joined;
    }

    std::vector<std::size_t> ring(joined);
    Fenwick freeSlots(joined, true);
    for (std::size_t k = joined; k-- > 0;) {
        const std::size_t slot = freeSlots.nthCounted(insertedAt[k]);
        ring[slot] = members[k];
        freeSlots.remove(slot);
    }

    // Queue place q stands at b_(below - joined + q); a member that never moved stays where it
    // started, before that target exactly when fewer than that many smaller values precede it.
    std::size_t q = 0;
    std::size_t next = joined;
    while (q < joined || next < members.size()) {
        if (next < members.size() && (q == joined || ranks[next] <= below - joined + q)) {
            order.push_back(members[next++]);
        } else {
            order.push_back(ring[(front + q++) % joined]);
        }
    }
}

} // namespace

std::vector<std::size_t> exchangeSortOrder(const std::vector<std::uint64_t>& values, std::uint64_t* swaps)
{
    const std::size_t n = values.size();
    std::vector<std::size_t> byValue(n);
    std::iota(byValue.begin(), byValue.end(), std::size_t {0});
    std::stable_sort(byValue.begin(), byValue.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });

    std::vector<std::size_t> order;
    order.reserve(n);
    Fenwick smallerBefore(n, false);
    std::vector<std::size_t> ranks;
    std::uint64_t swapCount = 0;
    for (std::size_t first = 0; first < n;) {
        std::size_t last = first + 1;
        while (last < n && values[byValue[last]] == values[byValue[first]]) {
            ++last;
        }
        const std::span<const std::size_t> members(byValue.data() + first, last - first);
        ranks.clear();
        for (const std::size_t position : members) {
            ranks.push_back(smallerBefore.countBefore(position));
        }
        appendClassOrder(members, ranks, first, order);
        swapCount += first - ranks.front();
        for (const std::size_t position : members) {
            smallerBefore.add(position);
        }
        first = last;
    }
    if (swaps != nullptr) {
        *swaps = swapCount;
    }
    return order;
}

} // namespace talvento
