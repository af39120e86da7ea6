#pragma once

#include "harvest/ProxyEntry.h"
#include "harvest/ProxyScanner.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvento {

// The proxy types that a URL's scheme can name, as they are written (lower case).
enum class Scheme : std::uint8_t
{
    None,
    Http,
    Https,
    Socks4,
    Socks4a,
    Socks5,
    Socks5h
};

std::string_view schemeName(Scheme scheme);
// The scheme a field names whole ("socks5", "HTTP"), or None.
Scheme schemeNamed(std::string_view name);
// Whether text can be one part of a login: 1 to KeptLimits::MaxPart bytes a login may hold.
bool isLoginPart(std::string_view text);

// What is written directly around an entry: a scheme before it and a login before or after it.
// The login's parts are views into the scanned text.
struct KeptForm
{
    Scheme scheme = Scheme::None;
    std::string_view user;
    std::string_view pass;

    bool empty() const { return scheme == Scheme::None && user.empty(); }
};

// The limits of the forms around an entry.
struct KeptLimits
{
    static constexpr std::size_t MaxPart = 256;
    // "socks5h://" and "user:pass@" at their longest.
    static constexpr std::size_t Before = 10 + MaxPart + 1 + MaxPart + 1;
    // ":user:pass" at its longest, and the byte that must end it.
    static constexpr std::size_t After = 1 + MaxPart + 1 + MaxPart + 1;
};

// A form that owns its login, for one that outlives the text it was read from.
struct HeldForm
{
    Scheme scheme = Scheme::None;
    std::string user;
    std::string pass;

    KeptForm view() const { return {scheme, user, pass}; }
};

// A number for the form, equal for equal forms, for the tables that number them.
std::uint64_t keptFormHash(const KeptForm& form);

// Makes slots a table of 2^bits and puts each form's number (its place + 1) in it by the top bits
// of its hash, probing on: how a piece's table of forms and the list's are rebuilt as they double.
template <typename Forms>
void placeFormNumbers(std::vector<std::uint32_t>& slots, unsigned bits, const Forms& forms)
{
    slots.assign(std::size_t {1} << bits, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        std::size_t at = static_cast<std::size_t>(forms[i].hash >> (64 - bits));
        while (slots[at] != 0) {
            at = (at + 1) & mask;
        }
        slots[at] = static_cast<std::uint32_t>(i + 1);
    }
}

// The entries of one piece of text with their forms, packed to be handed on at once: each form
// once, numbered in the order met and hashed beside the scan, its login's bytes in one string; so
// that whoever takes a piece numbers a form once per piece, not once per entry.
class KeptPiece
{
public:
    struct Record
    {
        std::uint64_t entry;
        // 0: no form; else form(form).
        std::uint32_t form;
    };

    void add(ProxyEntry entry, const KeptForm& form);
    // Empties the piece, keeping its memory for the next one.
    void clear();

    const std::vector<Record>& records() const { return m_records; }
    std::uint32_t forms() const { return static_cast<std::uint32_t>(m_forms.size()); }
    // Form id, from 1 to forms(); its login's parts are views into the piece.
    KeptForm form(std::uint32_t id) const
    {
        const Form& known = m_forms[id - 1];
        return {known.scheme, std::string_view(m_logins).substr(known.userAt, known.userLength),
                std::string_view(m_logins).substr(known.passAt, known.passLength)};
    }
    std::uint64_t hash(std::uint32_t id) const { return m_forms[id - 1].hash; }

private:
    struct Form
    {
        std::uint64_t hash;
        std::size_t userAt;
        std::size_t passAt;
        std::uint16_t userLength;
        std::uint16_t passLength;
        Scheme scheme;
    };

    std::vector<Record> m_records;
    std::vector<Form> m_forms;
    std::string m_logins;
    // The forms' ids by their hash, open addressing, at most half full.
    std::vector<std::uint32_t> m_slots;
    unsigned m_bits = 0;
};

struct FoundPair;
class PairFinder;

// The form around the match text[begin, end): reads text[floor, end + KeptLimits::After) only,
// floor being where the previous match ended (a login is never taken out of another match).
KeptForm keptFormAround(std::string_view text, std::size_t floor, std::size_t begin, std::size_t end);

// The valid entries of a text that arrives in pieces of any size, each with the form written
// around it: the same entries, in the same order, as the proxy scanner finds in the whole text.
class KeepScanner
{
public:
    using OnEntry = std::function<void(ProxyEntry, const KeptForm&)>;
    using OnPiece = std::function<void(const KeptPiece&)>;

    // pairs: the addresses and ports in separate fields (PairFinder) are found too, each with the
    // login and scheme of its row, in order of discovery among the entries written whole.
    explicit KeepScanner(OnEntry onEntry, bool pairs = false);
    ~KeepScanner();
    KeepScanner(const KeepScanner&) = delete;
    KeepScanner& operator=(const KeepScanner&) = delete;

    void feed(std::string_view piece);
    // Ends the text; the scanner is then ready for another one.
    void finish();
    // A text that grows in place, given each time whole so far (the same bytes at the same
    // places), and at last whole to finishGrowing: found as feed() and finish() find it, but
    // without copying it. Without pairs, between two texts.
    void scanGrowing(std::string_view soFar);
    void finishGrowing(std::string_view text);
    // Where the entries go, for entries found by other scanners to be told in their place.
    const OnEntry& onEntry() const { return m_onEntry; }
    // Where the entries of a whole piece scanned by another scanner go at once, if anywhere: the
    // same as telling onEntry() each of them in order.
    void takePieces(OnPiece onPiece) { m_onPiece = std::move(onPiece); }
    const OnPiece& onPiece() const { return m_onPiece; }

private:
    struct Held
    {
        std::uint64_t at;
        std::uint64_t entry;
        HeldForm form;
    };

    void feedWhole(std::string_view piece);
    void scanColons(std::string_view text, std::size_t colonTo);
    // The entries of both kinds that begin before limit, in the order of the text.
    void release(std::uint64_t limit);

    OnEntry m_onEntry;
    OnPiece m_onPiece;
    // The text not yet searched, after enough of the searched text for the forms before it.
    std::string m_text;
    std::size_t m_colonFrom = 0;
    std::size_t m_searchFrom = 0;
    // How much of the text has been dropped from m_text's front.
    std::uint64_t m_dropped = 0;

    std::unique_ptr<PairFinder> m_pairs;
    std::vector<FoundPair> m_found;
    std::vector<HeldForm> m_pairForms;
    std::deque<Held> m_whole;
    std::vector<Held> m_waiting;
};

} // namespace talvento
