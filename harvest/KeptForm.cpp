#include "harvest/KeptForm.h"

#include "harvest/PairFinder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace talvento {

namespace {

constexpr std::size_t None = std::string_view::npos;
constexpr std::size_t MaxPart = KeptLimits::MaxPart;

constexpr std::array<std::pair<std::string_view, Scheme>, 6> Schemes = {{
    {"http", Scheme::Http},
    {"https", Scheme::Https},
    {"socks4", Scheme::Socks4},
    {"socks4a", Scheme::Socks4a},
    {"socks5", Scheme::Socks5},
    {"socks5h", Scheme::Socks5h},
}};
constexpr std::size_t LongestScheme = 7;

// What free proxy lists write after a country code: a type or an anonymity level.
constexpr std::array<std::string_view, 16> ListKinds = {
    "http",      "https", "socks",       "socks4", "socks4a",    "socks5", "socks5h", "elite",
    "anonymous", "anon",  "transparent", "high",   "distorting", "noa",    "anm",     "hia",
};

bool isLoginByte(char c)
{
    switch (c) {
    case '@':
    case ':':
    case '/':
    case ',':
    case ';':
    case '"':
    case '\'':
    case '`':
    case '<':
    case '>':
    case '|':
        return false;
    default:
        return c > ' ' && c < '\x7f';
    }
}

bool endsTrailingLogin(char c)
{
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ',':
    case ';':
    case '"':
    case '\'':
    case '`':
    case '<':
    case '|':
        return true;
    default:
        return false;
    }
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsLower(std::string_view text, std::string_view lowerName)
{
    if (text.size() != lowerName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lowerName[i]) {
            return false;
        }
    }
    return true;
}

// Four numbers of one to three digits with full stops between: an address, not a login's part.
bool isAddress(std::string_view part)
{
    std::size_t numbers = 0;
    std::size_t digits = 0;
    for (const char c : part) {
        if (isAsciiDigit(c)) {
            if (++digits > 3) {
                return false;
            }
        } else if (c == '.' && digits > 0) {
            ++numbers;
            digits = 0;
        } else {
            return false;
        }
    }
    return numbers == 3 && digits > 0;
}

bool isCountryAndKind(std::string_view user, std::string_view pass)
{
    if (user.size() != 2 || !isAsciiLetter(user[0]) || !isAsciiLetter(user[1])) {
        return false;
    }
    for (const std::string_view kind : ListKinds) {
        if (equalsLower(pass, kind)) {
            return true;
        }
    }
    return false;
}

// The start of the run of login bytes that ends at to, delimited on its left: None when it is
// empty, longer than a part may be, or runs into the previous match at floor.
std::size_t partStartBefore(std::string_view text, std::size_t floor, std::size_t to)
{
    // One byte more than a part may hold tells a run that is too long, without reading all of it.
    const std::size_t lowest = to - floor > MaxPart + 1 ? to - MaxPart - 1 : floor;
    std::size_t start = to;
    while (start > lowest && isLoginByte(text[start - 1])) {
        --start;
    }
    if (start == to || to - start > MaxPart || (start == floor && floor > 0)) {
        return None;
    }
    return start;
}

// The end of the run of login bytes that starts at from: None when it is empty or too long.
std::size_t partEndAfter(std::string_view text, std::size_t from)
{
    const std::size_t highest = std::min(text.size(), from + MaxPart + 1);
    std::size_t end = from;
    while (end < highest && isLoginByte(text[end])) {
        ++end;
    }
    if (end == from || end - from > MaxPart) {
        return None;
    }
    return end;
}

// The scheme of "scheme://" ending at at; None (the enum's) when there is none or it is not a
// proxy's. unknown is set when a "/" stands there but no proxy's scheme.
Scheme schemeBefore(std::string_view text, std::size_t floor, std::size_t at, bool& unknown)
{
    unknown = false;
    if (at == floor || text[at - 1] != '/') {
        return Scheme::None;
    }
    unknown = true;
    if (at - floor < 3 || text.substr(at - 3, 3) != "://") {
        return Scheme::None;
    }
    const std::size_t nameEnd = at - 3;
    std::size_t start = nameEnd;
    while (start > floor && nameEnd - start <= LongestScheme
           && (isAsciiLetter(text[start - 1]) || isAsciiDigit(text[start - 1]))) {
        --start;
    }
    // A scheme's name may hold letters, digits, "+", "-" and "."; a longer name is another one.
    if (start > 0) {
        const char c = text[start - 1];
        if (start == floor || isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
            return Scheme::None;
        }
    }
    const std::string_view name = text.substr(start, nameEnd - start);
    for (const auto& [known, scheme] : Schemes) {
        if (equalsLower(name, known)) {
            unknown = false;
            return scheme;
        }
    }
    return Scheme::None;
}

bool holdsMatch(std::string_view span)
{
    bool any = false;
    ProxyScanner::scanAll(span, [&](const Candidate&) { any = true; });
    return any;
}

} // namespace

std::string_view schemeName(Scheme scheme)
{
    // The table stands in the order of the schemes, after None.
    static_assert(Schemes[0].second == Scheme::Http && Schemes[5].second == Scheme::Socks5h);
    const auto at = static_cast<std::size_t>(scheme);
    return at >= 1 && at <= Schemes.size() ? Schemes[at - 1].first : std::string_view {};
}

Scheme schemeNamed(std::string_view name)
{
    for (const auto& [known, scheme] : Schemes) {
        if (equalsLower(name, known)) {
            return scheme;
        }
    }
    return Scheme::None;
}

bool isLoginPart(std::string_view text)
{
    return !text.empty() && text.size() <= MaxPart && std::all_of(text.begin(), text.end(), isLoginByte);
}

namespace {

// Eight bytes at a time, as a form is hashed for every entry that has one; the last word is
// padded with zeros and carries the part's length, so that parts differ where bytes or lengths do.
std::uint64_t hashPart(std::uint64_t hash, std::string_view part)
{
    constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ULL;
    std::size_t at = 0;
    for (; at + 8 <= part.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, part.data() + at, 8);
        hash = (hash ^ word) * Mix;
        hash ^= hash >> 32;
    }
    std::uint64_t word = 0;
    if (at < part.size()) {
        std::memcpy(&word, part.data() + at, part.size() - at);
    }
    hash = (hash ^ word ^ static_cast<std::uint64_t>(part.size()) << 54) * Mix;
    return hash ^ hash >> 32;
}

} // namespace

std::uint64_t keptFormHash(const KeptForm& form)
{
    std::uint64_t hash = hashPart(hashPart(static_cast<std::uint64_t>(form.scheme) + 1, form.user), form.pass);
    hash ^= hash >> 29;
    return hash * 0xBF58476D1CE4E5B9ULL;
}

void KeptPiece::add(ProxyEntry entry, const KeptForm& form)
{
    if (form.empty()) {
        m_records.push_back({entry.bits(), 0});
        return;
    }
    if ((m_forms.size() + 1) * 2 > m_slots.size()) {
        m_bits = m_slots.empty() ? 8 : m_bits + 1;
        placeFormNumbers(m_slots, m_bits, m_forms);
    }
    const std::uint64_t hash = keptFormHash(form);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash >> (64 - m_bits));; at = (at + 1) & mask) {
        const std::uint32_t id = m_slots[at];
        if (id == 0) {
            const Form added {hash,
                              m_logins.size(),
                              m_logins.size() + form.user.size(),
                              static_cast<std::uint16_t>(form.user.size()),
                              static_cast<std::uint16_t>(form.pass.size()),
                              form.scheme};
            m_logins.append(form.user);
            m_logins.append(form.pass);
            m_forms.push_back(added);
            m_slots[at] = static_cast<std::uint32_t>(m_forms.size());
            m_records.push_back({entry.bits(), m_slots[at]});
            return;
        }
        if (m_forms[id - 1].hash == hash) {
            const KeptForm known = this->form(id);
            if (known.scheme == form.scheme && known.user == form.user && known.pass == form.pass) {
                m_records.push_back({entry.bits(), id});
                return;
            }
        }
    }
}

void KeptPiece::clear()
{
    m_records.clear();
    if (!m_forms.empty()) {
        m_forms.clear();
        std::fill(m_slots.begin(), m_slots.end(), 0);
    }
    m_logins.clear();
}

KeptForm keptFormAround(std::string_view text, std::size_t floor, std::size_t begin, std::size_t end)
{
    KeptForm form;
    bool unknown = false;
    if (begin > floor && text[begin - 1] == '@') {
        const std::size_t passStart = partStartBefore(text, floor, begin - 1);
        if (passStart == None || passStart == floor || text[passStart - 1] != ':') {
            return {};
        }
        const std::size_t userStart = partStartBefore(text, floor, passStart - 1);
        if (userStart == None || (userStart > 0 && (text[userStart - 1] == ':' || text[userStart - 1] == '@'))) {
            return {};
        }
        const std::string_view user = text.substr(userStart, passStart - 1 - userStart);
        const std::string_view pass = text.substr(passStart, begin - 1 - passStart);
        if (isAddress(user) || isAddress(pass)) {
            return {};
        }
        form.scheme = schemeBefore(text, floor, userStart, unknown);
        if (unknown) {
            // Another kind of URL's login (ftp://user:pass@...) is not a proxy's.
            return {};
        }
        form.user = user;
        form.pass = pass;
        return form;
    }
    form.scheme = schemeBefore(text, floor, begin, unknown);
    if (unknown) {
        return {};
    }
    if (end >= text.size() || text[end] != ':') {
        return form;
    }
    const std::size_t userEnd = partEndAfter(text, end + 1);
    if (userEnd == None || userEnd >= text.size() || text[userEnd] != ':') {
        return form;
    }
    const std::size_t passEnd = partEndAfter(text, userEnd + 1);
    if (passEnd == None || (passEnd < text.size() && !endsTrailingLogin(text[passEnd]))) {
        return form;
    }
    const std::string_view user = text.substr(end + 1, userEnd - end - 1);
    const std::string_view pass = text.substr(userEnd + 1, passEnd - userEnd - 1);
    // The parts hold no colon, so an entry inside them is an address ending the user and a port
    // beginning the password.
    if (isAddress(user) || isAddress(pass) || isCountryAndKind(user, pass)
        || (isAsciiDigit(user.back()) && isAsciiDigit(pass.front())
            && holdsMatch(text.substr(end + 1, passEnd - end - 1)))) {
        return form;
    }
    form.user = user;
    form.pass = pass;
    return form;
}

namespace {

// Colons this close to the text's end wait for the next piece: their forms may reach into it.
constexpr std::size_t AheadOfColon = ProxyScanner::LookAhead + KeptLimits::After;
// What the search of the next piece may read before its first colon.
constexpr std::size_t KeptBehind = ProxyScanner::LookBehind + KeptLimits::Before + 32;
// The searched text is dropped once this much has gathered, so that a small piece costs no copy
// of the whole.
constexpr std::size_t DropAt = std::size_t {64} << 10;

} // namespace

KeepScanner::KeepScanner(OnEntry onEntry, bool pairs)
    : m_onEntry(std::move(onEntry))
{
    if (pairs) {
        m_pairs = std::make_unique<PairFinder>();
        m_pairs->keepForms(&m_pairForms);
    }
}

KeepScanner::~KeepScanner() = default;

void KeepScanner::scanColons(std::string_view text, std::size_t colonTo)
{
    // Where the last match ended, valid or not: no login is taken out of it.
    std::size_t floor = m_searchFrom;
    m_searchFrom = ProxyScanner::scan(text, m_colonFrom, colonTo, m_searchFrom, [&](const Candidate& c) {
        if (c.valid) {
            const KeptForm form = keptFormAround(text, floor, c.begin, c.end);
            if (m_pairs) {
                // Held until no pair can come before it; its login's text may be dropped by then.
                m_whole.push_back({m_dropped + c.begin, c.entry,
                                   HeldForm {form.scheme, std::string(form.user), std::string(form.pass)}});
            } else {
                m_onEntry(ProxyEntry::fromBits(c.entry), form);
            }
        }
        floor = c.end;
    });
    m_colonFrom = colonTo;
}

void KeepScanner::release(std::uint64_t limit)
{
    for (const FoundPair& pair : m_found) {
        m_waiting.push_back(
            {pair.at, pair.entry, pair.form == 0 ? HeldForm {} : std::move(m_pairForms[pair.form - 1])});
    }
    m_found.clear();
    m_pairForms.clear();
    std::stable_sort(m_waiting.begin(), m_waiting.end(), [](const Held& a, const Held& b) { return a.at < b.at; });
    std::size_t pair = 0;
    while (true) {
        const bool wholeNext = !m_whole.empty() && m_whole.front().at < limit;
        const bool pairNext = pair < m_waiting.size() && m_waiting[pair].at < limit;
        if (!wholeNext && !pairNext) {
            break;
        }
        if (wholeNext && (!pairNext || m_whole.front().at < m_waiting[pair].at)) {
            m_onEntry(ProxyEntry::fromBits(m_whole.front().entry), m_whole.front().form.view());
            m_whole.pop_front();
        } else {
            m_onEntry(ProxyEntry::fromBits(m_waiting[pair].entry), m_waiting[pair].form.view());
            ++pair;
        }
    }
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(pair));
}

void KeepScanner::feed(std::string_view piece)
{
    if (m_pairs) {
        m_pairs->feed(piece, m_found);
    }
    feedWhole(piece);
    if (m_pairs) {
        // An entry written whole still to come begins after the end of the last match, and no
        // more than an address's length before the first colon not yet searched.
        const std::size_t behind = ProxyScanner::LookBehind;
        const std::uint64_t whole
            = m_dropped + std::max<std::size_t>(m_searchFrom, m_colonFrom > behind ? m_colonFrom - behind : 0);
        release(std::min(whole, m_pairs->settled()));
    }
}

void KeepScanner::feedWhole(std::string_view piece)
{
    m_text.append(piece);
    if (m_text.size() <= AheadOfColon) {
        return;
    }
    const std::size_t colonTo = m_text.size() - AheadOfColon;
    if (colonTo > m_colonFrom) {
        scanColons(m_text, colonTo);
    }
    if (m_colonFrom > KeptBehind + DropAt) {
        const std::size_t drop = m_colonFrom - KeptBehind;
        m_text.erase(0, drop);
        m_dropped += drop;
        m_colonFrom -= drop;
        m_searchFrom = m_searchFrom > drop ? m_searchFrom - drop : 0;
    }
}

void KeepScanner::scanGrowing(std::string_view soFar)
{
    if (soFar.size() > AheadOfColon && soFar.size() - AheadOfColon > m_colonFrom) {
        scanColons(soFar, soFar.size() - AheadOfColon);
    }
}

void KeepScanner::finishGrowing(std::string_view text)
{
    scanColons(text, text.size());
    m_colonFrom = 0;
    m_searchFrom = 0;
}

void KeepScanner::finish()
{
    scanColons(m_text, m_text.size());
    m_text.clear();
    m_colonFrom = 0;
    m_searchFrom = 0;
    m_dropped = 0;
    if (m_pairs) {
        m_pairs->finish(m_found);
        release(std::numeric_limits<std::uint64_t>::max());
        m_pairs = std::make_unique<PairFinder>();
        m_pairs->keepForms(&m_pairForms);
    }
}

} // namespace talvento
