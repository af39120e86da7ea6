/*
 * Checks the rules that mark a proxy entry as reserved and the rewriting of an entry without
 * leading zeros. An entry's text is packed, then read as numbers in decimal and, where leading
 * zeros allow it, in octal as well; it counts as reserved if either reading falls in a reserved
 * block or the port is 0. The tests cover the edges of the blocks, entries whose two readings
 * disagree, and the normalized spelling.
 */
#include "results/EntryRules.h"

#include <gtest/gtest.h>
#include <string>

namespace talvento {
namespace {

// The qualified call reaches the function under test; this overload just spares the tests the
// packing.
EntryNumbers entryNumbers(const std::string& entry)
{
    return talvento::entryNumbers(ProxyEntry::pack(entry));
}

// Block edges are compared in the decimal reading. The port in the text is there because an entry
// is packed whole.
std::uint32_t decimal(const std::string& entry)
{
    return entryNumbers(entry).address;
}

TEST(EntryRulesTest, everyBlockEndsWhereItsPrefixSays)
{
    // The first and last address of each block, and the addresses just outside it.
    struct Block
    {
        const char* first;
        const char* last;
        const char* before;
        const char* after;
    };
    const Block blocks[] = {
        {"0.0.0.0:1", "0.255.255.255:1", nullptr, "1.0.0.0:1"},
        {"10.0.0.0:1", "10.255.255.255:1", "9.255.255.255:1", "11.0.0.0:1"},
        {"100.64.0.0:1", "100.127.255.255:1", "100.63.255.255:1", "100.128.0.0:1"},
        {"127.0.0.0:1", "127.255.255.255:1", "126.255.255.255:1", "128.0.0.0:1"},
        {"169.254.0.0:1", "169.254.255.255:1", "169.253.255.255:1", "169.255.0.0:1"},
        {"172.16.0.0:1", "172.31.255.255:1", "172.15.255.255:1", "172.32.0.0:1"},
        {"192.0.0.0:1", "192.0.0.255:1", "191.255.255.255:1", "192.0.1.0:1"},
        {"192.0.2.0:1", "192.0.2.255:1", "192.0.1.255:1", "192.0.3.0:1"},
        {"192.168.0.0:1", "192.168.255.255:1", "192.167.255.255:1", "192.169.0.0:1"},
        {"198.18.0.0:1", "198.19.255.255:1", "198.17.255.255:1", "198.20.0.0:1"},
        {"198.51.100.0:1", "198.51.100.255:1", "198.51.99.255:1", "198.51.101.0:1"},
        {"203.0.113.0:1", "203.0.113.255:1", "203.0.112.255:1", "203.0.114.0:1"},
        {"224.0.0.0:1", "239.255.255.255:1", "223.255.255.255:1", nullptr},
        {"240.0.0.0:1", "255.255.255.255:1", nullptr, nullptr},
    };
    // The loop pairs the two tables by index, so a different size must end the test here. The
    // order of the rows has to match ReservedBlocks as well.
    ASSERT_EQ(std::size(blocks), ReservedBlocks.size());
    for (std::size_t i = 0; i < std::size(blocks); ++i) {
        SCOPED_TRACE(ReservedBlocks[i].name);
        EXPECT_EQ(ReservedBlocks[i].first, decimal(blocks[i].first));
        EXPECT_EQ(ReservedBlocks[i].last, decimal(blocks[i].last));
        EXPECT_TRUE(isReservedAddress(decimal(blocks[i].first))) << blocks[i].first;
        EXPECT_TRUE(isReservedAddress(decimal(blocks[i].last))) << blocks[i].last;
        if (blocks[i].before != nullptr) {
            EXPECT_FALSE(isReservedAddress(decimal(blocks[i].before))) << blocks[i].before;
        }
        if (blocks[i].after != nullptr) {
            EXPECT_FALSE(isReservedAddress(decimal(blocks[i].after))) << blocks[i].after;
        }
    }
    // Between the blocks, addresses that are proxies.
    for (const char* open : {"1.1.1.1:80", "8.8.8.8:53", "47.98.219.185:8999", "192.88.99.1:80", "223.5.5.5:80"}) {
        EXPECT_FALSE(isReservedEntry(entryNumbers(open))) << open;
    }
}

TEST(EntryRulesTest, anEntryIsReservedWhenEitherReadingIs)
{
    struct Case
    {
        const char* entry;
        bool reserved;
    };
    const Case cases[] = {
        {"1.2.3.4:80", false},
        {"1.2.3.4:0", true},
        {"1.2.3.4:00000", true},
        {"1.2.3.4:080", false},
        // Decimal open, octal reserved: 10.1.2.3, 172.26.1.1, 198.18.1.1.
        {"012.1.2.3:80", true},
        {"172.032.1.1:80", true},
        {"198.022.1.1:80", true},
        // Decimal reserved, octal open: 8.1.2.3, 100.63.1.1.
        {"010.1.2.3:80", true},
        {"100.077.1.1:80", true},
        // Both open: 39.98.219.185 and 47.98.219.185; 63.0.0.1 and 77.0.0.1; 172.32 and 172.40.
        {"047.98.219.185:8999", false},
        {"077.0.0.01:80", false},
        {"172.040.1.1:80", false},
        // An 8 or a 9 after a leading zero: inet_aton refuses the address, decimal is the only
        // reading, even where the octal digits alone would give 10.
        {"018.1.2.3:80", false},
        {"012.1.2.09:80", false},
        {"08.1.2.3:80", false},
        // Zeros alone are zero in both.
        {"000.0.0.1:80", true},
        {"127.000.000.001:80", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isReservedEntry(entryNumbers(c.entry)), c.reserved) << c.entry;
    }
    // The 8 in "08" is no octal digit, which rules out the octal reading of the whole address.
    // With "07" in its place, 012 becomes 10, 010 becomes 8, and 255, having no leading zero,
    // stays decimal. The port is read in decimal despite its zero.
    const EntryNumbers numbers = entryNumbers("012.010.08.255:08080");
    EXPECT_EQ(numbers.address, ipv4(12, 10, 8, 255));
    EXPECT_FALSE(numbers.octalAddress.has_value());
    EXPECT_EQ(numbers.port, 8080U);
    EXPECT_EQ(entryNumbers("012.010.07.255:1").octalAddress, ipv4(10, 8, 7, 255));
}

TEST(EntryRulesTest, normalizingDropsLeadingZerosAndReadsDecimal)
{
    // Zeros are dropped number by number, and a number made of zeros keeps one. No octal is
    // applied, so "020" becomes 20 and not 16, and no range is checked: 300 passes through
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"047.098.219.185:08080", "47.98.219.185:8080"},
        {"1.2.3.4:80", "1.2.3.4:80"},
        {"000.00.0.010:00000", "0.0.0.10:0"},
        {"255.255.255.255:65535", "255.255.255.255:65535"},
        {"001.020.300.09:00009", "1.20.300.9:9"},
    };
    for (const auto& [spelling, normal] : cases) {
        EXPECT_EQ(normalizedEntry(ProxyEntry::pack(spelling)).text(), normal) << spelling;
    }
}

} // namespace
} // namespace talvento
