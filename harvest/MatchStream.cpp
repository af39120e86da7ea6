#include "harvest/MatchStream.h"

#include <cassert>
#include <cstring>

namespace talvento {

std::size_t carryOver(char* piece, std::size_t keep, std::size_t length, std::size_t colonTo)
{
    // What a later colon may look back on, with the tail not yet searched for colons.
    constexpr std::size_t Back = ProxyScanner::Carry - ProxyScanner::LookAhead - 1;
    static_assert(Back >= ProxyScanner::LookBehind);
    const std::size_t size = keep + length;
    const std::size_t start = colonTo > Back ? colonTo - Back : 0;
    const std::size_t kept = size - start;
    assert(colonTo <= size && kept <= ProxyScanner::Carry);
    std::memmove(piece - kept, piece - keep + start, kept);
    return kept;
}

} // namespace talvento
