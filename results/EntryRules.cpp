#include "results/EntryRules.h"

#include <algorithm>

namespace talvento {

namespace {

bool isDigit(char c)
{
    return static_cast<unsigned char>(c) - unsigned {'0'} < 10U;
}

} // namespace

EntryNumbers entryNumbers(std::string_view text) noexcept
{
    EntryNumbers numbers;
    std::uint32_t octal = 0;
    bool octalValid = true;
    std::size_t at = 0;
    for (int n = 0; n < 4; ++n) {
        // At most three digits: no number can overflow.
        const std::size_t begin = at;
        unsigned decimal = 0;
        unsigned base8 = 0;
        for (; at < text.size() && isDigit(text[at]); ++at) {
            const auto digit = static_cast<unsigned>(text[at] - '0');
            decimal = decimal * 10 + digit;
            base8 = base8 * 8 + digit;
            octalValid = octalValid && (digit < 8 || text[begin] != '0');
        }
        const bool leadingZero = at - begin > 1 && text[begin] == '0';
        numbers.address = numbers.address << 8 | decimal;
        octal = octal << 8 | (leadingZero ? base8 : decimal);
        ++at;
    }
    for (; at < text.size(); ++at) {
        numbers.port = numbers.port * 10 + static_cast<unsigned>(text[at] - '0');
    }
    if (octalValid) {
        numbers.octalAddress = octal;
    }
    return numbers;
}

ProxyEntry normalizedEntry(ProxyEntry entry) noexcept
{
    char text[ProxyEntry::MaxLength];
    const std::size_t length = entry.write(text);
    char out[ProxyEntry::MaxLength];
    std::size_t written = 0;
    // Copies each run of digits without its leading zeros, keeping its last digit.
    for (std::size_t i = 0; i < length;) {
        std::size_t end = i;
        while (end < length && isDigit(text[end])) {
            ++end;
        }
        std::size_t from = i;
        while (from + 1 < end && text[from] == '0') {
            ++from;
        }
        for (std::size_t k = from; k < end; ++k) {
            out[written++] = text[k];
        }
        if (end < length) {
            out[written++] = text[end];
        }
        i = end + 1;
    }
    return ProxyEntry::pack(std::string_view(out, written));
}

bool isReservedAddress(std::uint32_t address) noexcept
{
    // The last block that begins at or below the address is the only one that can hold it.
    const auto after = std::upper_bound(ReservedBlocks.begin(), ReservedBlocks.end(), address,
                                        [](std::uint32_t a, const AddressBlock& block) { return a < block.first; });
    return after != ReservedBlocks.begin() && address <= std::prev(after)->last;
}

bool isReservedEntry(const EntryNumbers& numbers) noexcept
{
    return numbers.port == 0 || isReservedAddress(numbers.address)
        || (numbers.octalAddress && isReservedAddress(*numbers.octalAddress));
}

} // namespace talvento
