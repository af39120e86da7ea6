#pragma once

#include "harvest/KeptForm.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// An entry made of an address and a port that stand in separate fields, and where its address's
// first character stands in the text.
struct FoundPair
{
    std::uint64_t at = 0;
    // Packed (ProxyEntry::bits()).
    std::uint64_t entry = 0;
    // 0: none; else the form of its row, forms[form - 1] of the vector given to keepForms().
    std::uint32_t form = 0;
};

// The packed entry "address:port" when address is an IPv4 address whole (four numbers of 1 to 3
// digits, each at most 255) and port a port whole (1 to 5 digits, at most 65536): the same range
// rules as an entry found written whole.
std::optional<std::uint64_t> pairEntry(std::string_view address, std::string_view port);
// The column names a header pairs: an address's and a port's, compared in any case, white space
// between words taken as one space.
bool namesAddressColumn(std::string_view name);
bool namesPortColumn(std::string_view name);

// Finds the entries that published proxy lists write as an address and a port in separate fields,
// in a text that arrives in pieces of any size: the cells of HTML tables, the fields of delimited
// lines (CSV, TSV, tables copied as text) and the members of JSON objects. State is bounded whatever
// the text: a line is read up to LineKeep bytes, JSON objects are followed LevelsKept deep, and an
// address whose port has not come Window bytes after it is given up, so that what waits on a pair
// stays bounded too.
class PairFinder
{
public:
    static constexpr std::uint64_t Window = std::uint64_t {1} << 20;
    static constexpr std::size_t LineKeep = std::size_t {1} << 16;
    static constexpr std::size_t LevelsKept = 64;

    PairFinder();
    ~PairFinder();
    PairFinder(const PairFinder&) = delete;
    PairFinder& operator=(const PairFinder&) = delete;

    // The next piece of the text; appends the pairs it completes to out, in no particular order.
    void feed(std::string_view piece, std::vector<FoundPair>& out);
    // Ends the text: what is still open (a last line, a row, a cell) completes.
    void finish(std::vector<FoundPair>& out);
    // No pair still to come has its address before this position.
    std::uint64_t settled() const;
    // The login and scheme columns of a delimited header (user, pass, protocol...) are read too,
    // each pair's form appended to forms, whose taker empties it.
    void keepForms(std::vector<HeldForm>* forms);

private:
    class Lines;
    class Tables;
    class Objects;

    std::unique_ptr<Lines> m_lines;
    std::unique_ptr<Tables> m_tables;
    std::unique_ptr<Objects> m_objects;
    std::uint64_t m_fed = 0;
    bool m_ended = false;
};

// The entries of one text in order of discovery: those found written whole, each with where it
// begins, and the pairs that the finder gives, each at its address's first character.
class PairMerge
{
public:
    PairMerge();

    // A new text begins.
    void reset();
    // The next piece of the text, before its entries found whole are told.
    void feed(std::string_view piece) { m_finder->feed(piece, m_found); }
    // An entry found whole, begun at at; these come in the order of the text.
    void plain(std::uint64_t at, std::uint64_t entry) { m_plain.push_back({at, entry}); }
    // Appends to out, in order, the entries that begin before both what the finder may still pair
    // and limit, where the next entries found whole may begin.
    void release(std::uint64_t limit, std::vector<std::uint64_t>& out);
    // Ends the text: appends all that is left.
    void finish(std::vector<std::uint64_t>& out);

private:
    void releaseBefore(std::uint64_t limit, std::vector<std::uint64_t>& out);

    std::unique_ptr<PairFinder> m_finder;
    std::vector<FoundPair> m_found;
    std::deque<FoundPair> m_plain;
    std::vector<FoundPair> m_waiting;
};

} // namespace talvento
