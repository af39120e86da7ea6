#pragma once

#include "harvest/ProxyEntry.h"
#include "harvest/ProxyScanner.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// The form around the match text[begin, end): reads text[floor, end + KeptLimits::After) only,
// floor being where the previous match ended (a login is never taken out of another match).
KeptForm keptFormAround(std::string_view text, std::size_t floor, std::size_t begin, std::size_t end);

// The valid entries of a text that arrives in pieces of any size, each with the form written
// around it: the same entries, in the same order, as the proxy scanner finds in the whole text.
class KeepScanner
{
public:
    using OnEntry = std::function<void(ProxyEntry, const KeptForm&)>;

    explicit KeepScanner(OnEntry onEntry);

    void feed(std::string_view piece);
    // Ends the text; the scanner is then ready for another one.
    void finish();

private:
    void scanColons(std::size_t colonTo);

    OnEntry m_onEntry;
    // The text not yet searched, after enough of the searched text for the forms before it.
    std::string m_text;
    std::size_t m_colonFrom = 0;
    std::size_t m_searchFrom = 0;
};

} // namespace talvento
