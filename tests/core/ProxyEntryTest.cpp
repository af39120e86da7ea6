/*
 * Checks that ProxyEntry packs the text of an address and port into a form that gives back the
 * same text, zeros included, and that sorts as result lines do. Fixed examples cover packing,
 * parsing and the port's number and rank. Random entries, built to be short and full of zeros,
 * then compare the packed order with compareResultText, which works on the text.
 */
#include "harvest/ProxyEntry.h"

#include "results/ResultOrder.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace talvento {
namespace {

std::string randomDigits(std::mt19937_64& random, std::size_t maxLength)
{
    // Short strings and zeros are where the order and the packing can go wrong.
    std::string digits(1 + random() % maxLength, '0');
    // A digit is zero in 4 of 10 cases: one third by choice, and a tenth of the rest by chance.
    for (char& c : digits) {
        c = static_cast<char>('0' + (random() % 3 == 0 ? 0 : random() % 10));
    }
    return digits;
}

std::string randomEntry(std::mt19937_64& random)
{
    return randomDigits(random, 3) + '.' + randomDigits(random, 3) + '.' + randomDigits(random, 3) + '.'
        + randomDigits(random, 3) + ':' + randomDigits(random, 5);
}

TEST(ProxyEntryTest, packsEveryTextLosslessly)
{
    for (const char* text : {"0.0.0.0:0", "1.2.3.4:80", "01.02.03.04:0080", "999.999.999.999:99999",
                             "000.000.000.000:00000", "255.255.255.255:65535", "9.99.999.0:09"}) {
        const ProxyEntry entry = ProxyEntry::pack(text);
        EXPECT_FALSE(entry.empty()) << text;
        EXPECT_EQ(entry.text(), text);
        EXPECT_EQ(ProxyEntry::parse(text), entry) << text;
    }
    // Leading zeros count as part of the entry, so equal numbers written differently stay
    // different. portValue gives the number, 80 for "080", while portRank tells the two spellings
    // apart and ignores the address.
    EXPECT_NE(ProxyEntry::pack("1.2.3.4:80"), ProxyEntry::pack("01.02.03.04:0080"));
    EXPECT_NE(ProxyEntry::pack("1.2.3.4:80"), ProxyEntry::pack("1.2.3.4:080"));
    EXPECT_EQ(ProxyEntry::pack("1.2.3.4:080").portValue(), 80U);
    EXPECT_EQ(ProxyEntry::pack("1.2.3.4:00000").portValue(), 0U);
    EXPECT_EQ(ProxyEntry::pack("1.2.3.4:65535").portValue(), 65535U);
    EXPECT_NE(ProxyEntry::pack("1.2.3.4:080").portRank(), ProxyEntry::pack("1.2.3.4:80").portRank());
    EXPECT_EQ(ProxyEntry::pack("5.6.7.8:80").portRank(), ProxyEntry::pack("1.2.3.4:80").portRank());
}

TEST(ProxyEntryTest, parseRefusesWhatIsNoEntry)
{
    for (const char* text : {"", "1.2.3.4", "1.2.3.4:", "1.2.3:80", "1.2.3.4.5:80", "1234.2.3.4:80", "1.2.3.4:123456",
                             "1.2.3.4:80 ", " 1.2.3.4:80", "1..3.4:80", "a.2.3.4:80", "1.2.3.4::80", "1.2.3.4:8a"}) {
        EXPECT_FALSE(ProxyEntry::parse(text)) << '"' << text << '"';
    }
}

TEST(ProxyEntryTest, wordOrderIsTheTextOrderOfResultLines)
{
    // The fixed seed makes a failing pair come up again on the next run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        const std::string a = randomEntry(random);
        // Often the same up to a late field, so that every field gets to decide.
        std::string b = randomEntry(random);
        if (random() % 2) {
            const std::size_t fields = random() % 5;
            std::size_t keepA = 0;
            std::size_t keepB = 0;
            for (std::size_t f = 0; f < fields; ++f) {
                keepA = a.find_first_of(".:", keepA) + 1;
                keepB = b.find_first_of(".:", keepB) + 1;
            }
            b = a.substr(0, keepA) + b.substr(keepB);
        }
        const ProxyEntry pa = ProxyEntry::pack(a);
        const ProxyEntry pb = ProxyEntry::pack(b);
        ASSERT_EQ(pa.text(), a);
        ASSERT_EQ(pa <=> pb, compareResultText(a, b)) << a << " " << b;
        ASSERT_EQ(pa.portRank() == pb.portRank(), a.substr(a.find(':')) == b.substr(b.find(':'))) << a << " " << b;
        ASSERT_EQ(pa.portValue(), std::stoul(a.substr(a.find(':') + 1)));
    }
}

} // namespace
} // namespace talvento
