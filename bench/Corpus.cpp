/*
 * Generates repeatable text full of ip:port entries in many layouts, from HTML tables and logs to
 * runs of digits that only resemble an address. The CorpusGenerator constructor draws a pool of
 * entries, then fill calls the line writer of its kind until the buffer is large enough; the
 * writers take entries from the pool and finish through endLine, which also counts lines. All its
 * randomness comes from one state, so adding, dropping or reordering a single draw changes all the
 * text after it. LogLineMaker keeps no pool: it computes addresses from an index with
 * distinctAddress and repeats one by drawing an index already used. makeCorpus and makeLogText run
 * these two from start to finish and return the text.
 */
#include "bench/Corpus.h"

#include "tests/common/ReferenceRules.h"

#include <algorithm>
#include <iterator>

namespace talvento {

namespace {

// The position of a name is the numeric value of its CorpusKind, because the lookups below cast
// between the two. Reordering either list alone would attach names to the wrong kinds.
constexpr std::array<std::string_view, 12> KindNames = {"html",       "csv",       "log",
                                                        "urls",       "prose",     "adversarial",
                                                        "dense-html", "dense-log", "dense-adversarial",
                                                        "dense-kept", "pair-html", "joined-html"};

// The pool takes its port from here 70 percent of the time, each entry equally likely, so each of
// the fourteen ports gets roughly 5 percent of the pool.
constexpr std::array<unsigned, 14> CommonPorts
    = {80, 8080, 3128, 8000, 8888, 1080, 443, 8118, 9050, 4145, 9999, 8081, 53281, 3129};

constexpr std::array<std::string_view, 12> Months
    = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::array<std::string_view, 12> Countries
    = {"US", "DE", "NL", "FR", "RU", "BR", "CN", "IN", "ID", "GB", "JP", "UA"};

// Runs parallel to Countries: tableLine uses one index for both, so entry i here must name the
// country whose code is entry i there.
constexpr std::array<std::string_view, 12> CountryNames
    = {"United States", "Germany",        "Netherlands", "France", "Russian Federation", "Brazil", "China", "India",
       "Indonesia",     "United Kingdom", "Japan",       "Ukraine"};

constexpr std::array<std::string_view, 4> Anonymity = {"elite proxy", "anonymous", "transparent", "elite"};

constexpr std::array<std::string_view, 48> Words
    = {"the",     "proxy",   "server",  "list",     "of",      "and",     "a",     "to",       "is",      "was",
       "in",      "for",     "network", "with",     "that",    "it",      "on",    "we",       "address", "port",
       "checked", "working", "slow",    "fast",     "country", "people",  "often", "use",      "when",    "browsing",
       "because", "their",   "traffic", "through",  "another", "machine", "which", "forwards", "every",   "request",
       "may",     "not",     "always",  "reliable", "some",    "free",    "lists", "update"};

constexpr std::array<std::string_view, 8> Hosts
    = {"host.example",    "proxy.example.net",   "cdn.example.org", "localhost",
       "api.example.com", "mirror-3.example.de", "intranet.local",  "xn--bcher-kva.example"};

constexpr std::array<std::string_view, 10> Ipv6 = {"2001:db8::1",
                                                   "2001:db8:85a3::8a2e:370:7334",
                                                   "fe80::1%eth0",
                                                   "::1",
                                                   "::ffff:192.0.2.1",
                                                   "2001:db8:0:1:1:1:1:1",
                                                   "fe80::21b:21ff:fe3a:5c1",
                                                   "2a00:1450:4001:82b::200e",
                                                   "64:ff9b::10.0.0.1",
                                                   "2001:db8:1234:5678:9abc:def0:1234:5678"};

constexpr std::array<std::string_view, 26> Tricks = {"1234.5.6.7:80",
                                                     "1.2.3.4.5:80",
                                                     "1.2.3.4:5.6.7.8:90",
                                                     "999.1.1.1:80",
                                                     "1.2.3.4:123456",
                                                     "1.2345.6.7:80",
                                                     "12345.1.1.1:80",
                                                     "1..2.3.4:80",
                                                     "1.2.3.4::80",
                                                     "1.2.3.4:",
                                                     ":80",
                                                     "....",
                                                     "::::",
                                                     "1.2.3.4 : 80",
                                                     "1.1.1.1:80808",
                                                     "255.255.255.255:65536",
                                                     "01.02.03.04:0080",
                                                     "0.0.0.0:0",
                                                     ".1.2.3:80",
                                                     "1.2.3.:80",
                                                     "1.2.3.4:80:90",
                                                     "12:34:56:78",
                                                     "1.2.3.4.5.6.7.8:9",
                                                     "1.2.3.4:123456.7.8.9:80",
                                                     "9.9.9.9:9",
                                                     "256.1.1.1:80"};

// Appends value in decimal without padding. The digits come out lowest first, so they are buffered
// and then pushed in reverse: 80 is stored as '0', '8' and written as "80".
void putNumber(std::string& out, unsigned value)
{
    // Ten digits are enough for the largest 32-bit value, 4294967295.
    char digits[10];
    std::size_t n = 0;
    // The body runs before the test so that zero still yields one digit; a plain while loop would
    // write nothing for it.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) {
        out.push_back(digits[--n]);
    }
}

// Writes exactly two digits, padding with a zero: 7 gives "07". Higher digits are dropped, so 123
// would give "23"; the callers pass hours, minutes, seconds and days, which stay below 100.
void putTwoDigits(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

} // namespace

std::string_view corpusKindName(CorpusKind kind)
{
    return KindNames[static_cast<std::size_t>(kind)];
}

// Matches the whole name and its case exactly; an unknown name gives nullopt rather than a default
// kind.
std::optional<CorpusKind> corpusKindNamed(std::string_view name)
{
    for (std::size_t kind = 0; kind < KindNames.size(); ++kind) {
        if (KindNames[kind] == name) {
            return static_cast<CorpusKind>(kind);
        }
    }
    return std::nullopt;
}

// Builds the whole address pool up front, which makes construction the costly step. The kind is
// mixed into the state so that two kinds with the same seed draw different pools, except for the
// pair and joined tables, which must start from the same state to produce matching rows.
CorpusGenerator::CorpusGenerator(CorpusKind kind, std::uint64_t seed)
    : m_kind(kind)
    // The joined table draws what the pair table draws.
    , m_state(seed * 0x9E3779B97F4A7C15ULL
              + static_cast<std::uint64_t>(kind == CorpusKind::JoinedTable ? CorpusKind::PairTable : kind))
{
    // Mostly well-formed public addresses; a few out of range or with leading zeros, as scraped
    // lists have them.
    const bool dense = kind == CorpusKind::DenseTable || kind == CorpusKind::DenseLog
        || kind == CorpusKind::DenseAdversarial || kind == CorpusKind::DenseKept || kind == CorpusKind::PairTable
        || kind == CorpusKind::JoinedTable;
    // The pair and joined tables must both get the same pool size. With different sizes their
    // draws would drift apart after the constructor, although they start from the same state.
    const std::size_t poolSize = dense ? DensePoolSize : PoolSize;
    m_pool.reserve(poolSize);
    std::string entry;
    for (std::size_t i = 0; i < poolSize; ++i) {
        entry.clear();
        // About one entry in a hundred has leading zeros throughout.
        const bool zeros = chance(1);
        // One draw decides both whether the entry is out of range and where: 0 to 3 spoil that
        // number of the address, 4 spoils the port, and 5 to 199 leave the entry valid. So about 2
        // percent have a bad address number and half a percent a bad port.
        const unsigned wrong = below(200);
        for (unsigned number = 0; number < 4; ++number) {
            // The first number stays within 1 to 223, which leaves out 0 and the multicast and
            // reserved ranges from 224 up; the others cover 0 to 255.
            unsigned value = number == 0 ? 1 + below(223) : below(256);
            if (wrong == number) {
                // Gives 256 to 999, too large for an address yet still three digits, so only a
                // range check can tell it from a valid number.
                value = 256 + below(744);
            }
            // Pads to three digits: 42 becomes "042" and 7 becomes "007".
            if (zeros && value < 100) {
                entry.push_back('0');
                if (value < 10) {
                    entry.push_back('0');
                }
            }
            putNumber(entry, value);
            // Every pool entry gets exactly one colon, after its fourth number. putAddressOnly,
            // putPort and pairTableLine rely on this to split it.
            entry.push_back(number < 3 ? '.' : ':');
        }
        unsigned port = chance(70) ? CommonPorts[below(CommonPorts.size())] : 1 + below(65535);
        if (wrong == 4) {
            // Gives 65536 to 99999, just past the valid range but still five digits.
            port = 65536 + below(34464);
        }
        // A port gets a single zero in front, whatever its length: 80 becomes "080".
        if (zeros && port < 1000) {
            entry.push_back('0');
        }
        putNumber(entry, port);
        m_pool.push_back(entry);
    }
}

std::uint64_t CorpusGenerator::next()
{
    return reference::splitMix64(m_state);
}

// Returns a number from 0 to bound - 1 by scaling the upper 32 bits of the draw instead of taking
// a remainder. For example, upper bits of 0x80000000 and a bound of 10 give 5. The product of two
// 32-bit values fits in 64 bits, so it cannot overflow. A bound of 0 yields 0.
unsigned CorpusGenerator::below(unsigned bound)
{
    return static_cast<unsigned>(((next() >> 32) * bound) >> 32);
}

// count must be at least 1: below(0) returns 0, so an empty array would still be read at index 0.
std::string_view CorpusGenerator::pick(const std::string_view* items, std::size_t count)
{
    return items[below(static_cast<unsigned>(count))];
}

// Returns a view into m_pool. The pool is filled in the constructor and not changed by the line
// writers, so a caller can hold one entry while drawing another.
std::string_view CorpusGenerator::address()
{
    return m_pool[below(static_cast<unsigned>(m_pool.size()))];
}

// Ends a line and advances m_line, on which the writers base their page headers, footers and blank
// lines. Each line has to end through here, or those positions shift.
void CorpusGenerator::endLine(std::string& out)
{
    ++m_line;
    // Exports and saved pages come from Windows as often as not; logs are Unix text.
    bool crLf = false;
    switch (m_kind) {
    case CorpusKind::ProxyTable:
    case CorpusKind::CsvExport:
    case CorpusKind::DenseTable:
    case CorpusKind::PairTable:
    case CorpusKind::JoinedTable:
        crLf = true;
        break;
    case CorpusKind::Prose:
        crLf = m_line / 64 % 2 == 1;
        break;
    case CorpusKind::Adversarial:
    case CorpusKind::DenseAdversarial:
        // This draw is taken only for the adversarial kinds, whose line endings vary from line to
        // line.
        crLf = chance(50);
        break;
    default:
        break;
    }
    if (crLf) {
        out.push_back('\r');
    }
    out.push_back('\n');
}

// Moves the clock on by 0 to 3 seconds, so time stamps never run backwards within a day and
// neighbouring lines may share one.
void CorpusGenerator::tick()
{
    m_seconds += below(4);
    // A single subtraction is enough because a step is at most 3 seconds.
    if (m_seconds >= 24 * 3600) {
        m_seconds -= 24 * 3600;
        // Days run from 1 to 28 and then start over: 27 gives 28, and 28 gives 1. The month is
        // fixed text in putDate and putLogTime, so it does not move when the day wraps.
        m_day = m_day % 28 + 1;
    }
}

void CorpusGenerator::putClock(std::string& out)
{
    putTwoDigits(out, m_seconds / 3600);
    out.push_back(':');
    putTwoDigits(out, m_seconds / 60 % 60);
    out.push_back(':');
    putTwoDigits(out, m_seconds % 60);
}

void CorpusGenerator::putDate(std::string& out)
{
    out.append("2026-12-");
    putTwoDigits(out, m_day);
}

// Writes the time in the style of web server access logs. The starting values of m_day and
// m_seconds give "[16/Dec/2026:12:30:00 +0000]".
void CorpusGenerator::putLogTime(std::string& out)
{
    out.push_back('[');
    putTwoDigits(out, m_day);
    out.push_back('/');
    out.append(Months[11]);
    out.append("/2026:");
    putClock(out);
    out.append(" +0000]");
}

void CorpusGenerator::putAddressOnly(std::string& out, std::string_view entry)
{
    out.append(entry.substr(0, entry.find(':')));
}

void CorpusGenerator::putPort(std::string& out, std::string_view entry)
{
    out.append(entry.substr(entry.find(':') + 1));
}

// Writes pages of 400 lines each. The header takes five lines, positions 0 to 4; positions 5 to
// 398 hold 394 data rows, and position 399 is the footer. Another header line would cost one data
// row, since the position comes from m_line.
void CorpusGenerator::tableLine(std::string& out)
{
    const unsigned row = m_line % 400;
    if (row == 0) {
        out.append("<!DOCTYPE html>");
        endLine(out);
        out.append("<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Free Proxy List - updated ");
        putDate(out);
        out.push_back(' ');
        putClock(out);
        out.append(" UTC</title>");
        endLine(out);
        out.append("<style>body{font-family:Arial,sans-serif;margin:0}a:hover{color:#06c}td{padding:2px "
                   "6px}.hm{display:none}@media (min-width:768px){.hm{display:table-cell}}</style>");
        endLine(out);
        out.append("<script>var updated=\"");
        putDate(out);
        out.push_back(' ');
        putClock(out);
        out.append("\";var page={rows:300,sort:\"last_checked\"};</script></head><body>");
        endLine(out);
        out.append("<table class=\"table table-striped table-bordered\" id=\"proxylisttable\"><thead><tr><th>IP "
                   "Address</th><th>Port</th><th>Code</th><th class=\"hm\">Country</th><th>Anonymity</th><th "
                   "class=\"hm\">Google</th><th class=\"hx\">Https</th><th class=\"hm\">Last Checked</th></tr>"
                   "</thead><tbody>");
        endLine(out);
        return;
    }
    if (row == 399) {
        out.append("</tbody></table><p style=\"margin:8px 0\">Updated every 10 minutes. Last update: ");
        putClock(out);
        out.append(".</p><footer>&copy; 2026 proxy list &middot; <a href=\"https://host.example:8443/terms\">"
                   "terms</a></footer></body></html>");
        endLine(out);
        return;
    }
    // Only data rows move the clock, so the times in the footer and in the next page's header
    // continue from the last row written.
    tick();
    const std::string_view entry = address();
    // An index is drawn instead of calling pick, because the code and the full name of the country
    // must agree within a row.
    const std::size_t country = below(Countries.size());
    out.append("<tr><td>");
    const unsigned shape = below(10);
    // Four rows in ten keep address and port in separate cells, four show the whole entry and then
    // the port again in its own cell, and two repeat the entry in a link target, a title and the
    // link text. A row can therefore hold the same entry up to three times.
    if (shape < 4) {
        putAddressOnly(out, entry);
        out.append("</td><td>");
        putPort(out, entry);
    } else if (shape < 8) {
        out.append(entry);
        out.append("</td><td>");
        putPort(out, entry);
    } else {
        out.append("<a href=\"/proxy/");
        out.append(entry);
        out.append("\" title=\"check ");
        out.append(entry);
        out.append("\">");
        out.append(entry);
        out.append("</a></td><td>");
        putPort(out, entry);
    }
    out.append("</td><td>");
    out.append(Countries[country]);
    out.append("</td><td class=\"hm\">");
    out.append(CountryNames[country]);
    out.append("</td><td>");
    out.append(pick(Anonymity));
    out.append("</td><td class=\"hm\">");
    out.append(chance(30) ? "yes" : "no");
    out.append("</td><td class=\"hx\">");
    out.append(chance(50) ? "yes" : "no");
    out.append("</td><td class=\"hm\">");
    // Six rows in ten give a relative age such as "12 secs ago"; the others carry a full date and
    // time, whose colons stand between digits just as in ip:port.
    if (chance(60)) {
        putNumber(out, 1 + below(59));
        out.append(chance(50) ? " secs ago" : " mins ago");
    } else {
        putDate(out);
        out.push_back(' ');
        putClock(out);
    }
    out.append("</td></tr>");
    endLine(out);
}

void CorpusGenerator::csvLine(std::string& out)
{
    // The column header comes back every 100000 lines, as if several exports had been joined.
    if (m_line % 100000 == 0) {
        out.append("ip:port,country,anonymity,last_checked");
        endLine(out);
        return;
    }
    tick();
    out.append(address());
    out.push_back(',');
    out.append(pick(Countries));
    out.push_back(',');
    out.append(pick(Anonymity));
    out.push_back(',');
    putDate(out);
    // Half of the rows use the ISO form with T and Z, the other half separate date and time with a
    // space.
    if (chance(50)) {
        out.push_back('T');
        putClock(out);
        out.push_back('Z');
    } else {
        out.push_back(' ');
        putClock(out);
    }
    endLine(out);
}

// Mixes three log formats: seven lines in ten look like a web access log, two like an error log
// and one like a proxy log. The pool entry is drawn before the format is chosen, so each line
// takes that draw even when its format leaves the entry out.
void CorpusGenerator::logLine(std::string& out)
{
    tick();
    const std::string_view entry = address();
    const unsigned shape = below(10);
    if (shape < 7) {
        // Access log: the client address stands without a port; a proxy's log names upstreams.
        putAddressOnly(out, address());
        out.append(" - - ");
        putLogTime(out);
        // The shape drawn above is used again here. Values 0 and 1 put a full ip:port into the
        // request, while 2 to 6 write a static file request without one. Together with the error
        // lines, about four log lines in ten carry a port next to an address.
        if (shape == 0) {
            out.append(" \"CONNECT ");
            out.append(entry);
            out.append(" HTTP/1.1\" 200 ");
        } else if (shape == 1) {
            out.append(" \"GET http://");
            out.append(entry);
            out.append("/index.html HTTP/1.1\" 200 ");
        } else {
            out.append(" \"GET /static/app.js?v=");
            putNumber(out, below(100000));
            out.append(" HTTP/1.1\" 304 ");
        }
        putNumber(out, below(60000));
        out.append(" \"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\" rt=0.");
        putNumber(out, below(1000));
    } else if (shape < 9) {
        out.append("2026/12/");
        putTwoDigits(out, m_day);
        out.push_back(' ');
        putClock(out);
        out.append(" [error] ");
        // Adding 1000 to a number below 9000 keeps this field at four digits in every line.
        putNumber(out, 1000 + below(9000));
        out.append("#0: *");
        putNumber(out, below(1000000));
        out.append(" connect() failed (111: Connection refused) while connecting to upstream, client: ");
        putAddressOnly(out, address());
        out.append(", server: _, request: \"GET / HTTP/1.1\", upstream: \"http://");
        out.append(entry);
        out.append("/\", host: \"");
        out.append(pick(Hosts));
        out.push_back('"');
    } else {
        out.append("Dec ");
        putTwoDigits(out, m_day);
        out.push_back(' ');
        putClock(out);
        out.append(" gw squid[");
        putNumber(out, 1000 + below(9000));
        out.append("]: ");
        putNumber(out, 1765000000 + m_seconds);
        out.append(".");
        // Starts at 100 so that the fraction has three digits without padding.
        putNumber(out, 100 + below(900));
        out.append("    ");
        putNumber(out, below(5000));
        out.push_back(' ');
        putAddressOnly(out, address());
        out.append(" TCP_MISS/200 ");
        putNumber(out, below(90000));
        out.append(" GET http://");
        out.append(pick(Hosts));
        out.append("/ - HIER_DIRECT/");
        // Only the address part is written, so lines of this format name a client and a server but
        // hold no ip:port.
        putAddressOnly(out, entry);
        out.append(" text/html");
    }
    endLine(out);
}

// Picks one of eight line shapes with equal chance. tick is not called here, so the time written
// in the first shape stays at its starting value, 12:30:00.
void CorpusGenerator::urlLine(std::string& out)
{
    // Drawn before the switch, so every line takes this draw, including the shapes that do not
    // print it.
    const std::string_view ipv6 = pick(Ipv6);
    switch (below(8)) {
    case 0:
        out.append("GET http://[");
        out.append(ipv6);
        out.append("]:");
        putNumber(out, CommonPorts[below(CommonPorts.size())]);
        out.append("/api/v2/items?id=");
        putNumber(out, below(100000));
        out.append("&ts=");
        putClock(out);
        break;
    case 1:
        out.append("see https://");
        out.append(pick(Hosts));
        out.push_back(':');
        putNumber(out, 8000 + below(1000));
        out.append("/x/y?page=");
        putNumber(out, below(100));
        out.append(" and ftp://");
        out.append(pick(Hosts));
        out.append(":21/pub");
        break;
    case 2:
        out.append("    inet6 ");
        out.append(ipv6);
        out.append("/64 scope global dynamic noprefixroute");
        break;
    case 3:
        out.append("listen [");
        out.append(ipv6);
        out.append("]:443 ssl; server_name ");
        out.append(pick(Hosts));
        out.push_back(';');
        break;
    case 4:
        out.append("upstream backend { server ");
        out.append(address());
        out.append(" weight=3; server ");
        out.append(pick(Hosts));
        out.append(":8080 backup; }");
        break;
    case 5:
        out.append("proxy = socks5://");
        out.append(address());
        out.append("  # via ");
        out.append(ipv6);
        break;
    case 6:
        out.append("fe80::");
        // Numbers below 10000 have at most four digits, and decimal digits are also hexadecimal
        // ones, so each forms a valid IPv6 group.
        putNumber(out, below(10000));
        out.append(":");
        putNumber(out, below(10000));
        out.append("%eth");
        putNumber(out, below(4));
        out.append(" dev eth0 lladdr 52:54:00:12:34:56 REACHABLE");
        break;
    default:
        out.append("<a href=\"https://");
        out.append(pick(Hosts));
        out.append(":8443/x\">mirror</a> <a href=\"http://");
        putAddressOnly(out, address());
        out.append("/\">direct</a> [");
        out.append(ipv6);
        out.append("]:");
        putNumber(out, 1 + below(65535));
        break;
    }
    endLine(out);
}

void CorpusGenerator::proseLine(std::string& out)
{
    // Every ninth line is blank and separates paragraphs. It still goes through endLine; otherwise
    // m_line would stay at the same position and only blank lines would follow.
    if (m_line % 9 == 8) {
        endLine(out);
        return;
    }
    const unsigned words = 12 + below(40);
    for (unsigned i = 0; i < words; ++i) {
        if (i > 0) {
            out.push_back(' ');
        }
        // Chances in thousandths: 0 to 2 give an address, 3 and 4 a time of day, 5 to 7 "Note: ",
        // and the rest a word. With 12 to 51 items a line, that makes roughly one address in ten
        // lines.
        const unsigned what = below(1000);
        if (what < 3) {
            out.append(address());
        } else if (what < 5) {
            out.append("at ");
            putTwoDigits(out, below(24));
            out.push_back(':');
            putTwoDigits(out, below(60));
        } else if (what < 8) {
            out.append("Note: ");
        } else {
            out.append(pick(Words));
            // The same draw also sets the punctuation: 8 to 59 add a comma and 60 to 89 a full
            // stop, so about 5 and 3 percent of the words get one.
            if (what < 60) {
                out.push_back(',');
            } else if (what < 90) {
                out.push_back('.');
            }
        }
    }
    out.push_back('.');
    endLine(out);
}

void CorpusGenerator::adversarialLine(std::string& out)
{
    static constexpr std::array<std::string_view, 8> Separators = {"", "", "", " ", ",", ".", ":", "x"};
    // Sixteen of the twenty characters are digits, two are full stops and two are colons. A random
    // pick is thus a digit 80 percent of the time, which gives long runs with a few breaks.
    static constexpr std::string_view Dense = "0123456789012345..::";
    // Fixed once from the size at the start of the line, because out already holds the earlier
    // lines. The line gets 40 to 199 bytes plus whatever the last piece runs over.
    const std::size_t end = out.size() + 40 + below(160);
    while (out.size() < end) {
        // Out of ten pieces, four are fixed tricks, two are pool entries, one is a run of up to 40
        // digits, one is a run of full stops or colons, and two are random mixtures.
        const unsigned what = below(10);
        if (what < 4) {
            out.append(pick(Tricks));
        } else if (what < 6) {
            out.append(address());
        } else if (what < 7) {
            const unsigned length = 1 + below(40);
            for (unsigned i = 0; i < length; ++i) {
                out.push_back(static_cast<char>('0' + below(10)));
            }
        } else if (what < 8) {
            out.append(below(2) == 0 ? "......" : "::::::");
        } else {
            const unsigned length = 1 + below(60);
            for (unsigned i = 0; i < length; ++i) {
                out.push_back(Dense[below(static_cast<unsigned>(Dense.size()))]);
            }
        }
        out.append(pick(Separators));
    }
    endLine(out);
}

void CorpusGenerator::denseTableLine(std::string& out)
{
    // Rows as the lists print them, with little markup between: most in ip:port form, some with
    // the port in its own cell only, some linking the entry.
    if (m_line % 1000 == 0) {
        // The header first closes the table before it, so the text reads as one table after
        // another. It comes back every 1000 lines, and the line it takes counts towards them.
        out.append("</tbody></table><table class=\"table\"><thead><tr><th>IP:Port</th><th>Port</th><th>Code</th>"
                   "<th>Anonymity</th><th>Checked</th></tr></thead><tbody>");
        endLine(out);
        return;
    }
    tick();
    const std::string_view entry = address();
    out.append("<tr><td>");
    const unsigned shape = below(10);
    // Two rows in ten show the address alone, seven the whole entry, and one the entry twice, as
    // link target and link text. The port cell that follows is written for each of them.
    if (shape < 2) {
        putAddressOnly(out, entry);
    } else if (shape < 9) {
        out.append(entry);
    } else {
        out.append("<a href=\"/p/");
        out.append(entry);
        out.append("\">");
        out.append(entry);
        out.append("</a>");
    }
    out.append("</td><td>");
    putPort(out, entry);
    out.append("</td><td>");
    out.append(pick(Countries));
    out.append("</td><td>");
    out.append(pick(Anonymity));
    out.append("</td><td class=\"hm\">");
    // The name is drawn separately from the code above, so the two need not agree; tableLine, by
    // contrast, keeps them paired.
    out.append(pick(CountryNames));
    out.append("</td><td>");
    putNumber(out, 1 + below(59));
    out.append(" min</td></tr>");
    endLine(out);
}

void CorpusGenerator::pairTableLine(std::string& out, bool joined)
{
    // Rows as proxy sites print them, the address and the port in cells of their own; joined, the
    // entry in one cell and the next left empty, which takes the same bytes.
    if (m_line % 1000 == 0) {
        out.append("</tbody></table><table class=\"table\"><thead><tr><th>IP Address</th><th>Port</th>"
                   "<th>Code</th><th>Anonymity</th><th>Last Checked</th></tr></thead><tbody>");
        endLine(out);
        return;
    }
    tick();
    const std::string_view entry = address();
    const std::size_t colon = entry.find(':');
    out.append("<tr><td>");
    if (joined) {
        out.append(entry);
        out.append("</td><td></td><td>");
    } else {
        out.append(entry.substr(0, colon));
        // The space before the port makes up for the colon that the joined form keeps. Without it
        // each row would be one byte shorter than its counterpart.
        out.append("</td><td> ");
        out.append(entry.substr(colon + 1));
        out.append("</td><td>");
    }
    out.append(pick(Countries));
    out.append("</td><td>");
    out.append(pick(Anonymity));
    out.append("</td><td>");
    putNumber(out, 1 + below(59));
    out.append(" min</td></tr>");
    endLine(out);
}

void CorpusGenerator::denseLogLine(std::string& out)
{
    tick();
    const std::string_view entry = address();
    putDate(out);
    out.push_back(' ');
    putClock(out);
    // Each of the four shapes prints the full entry once. All but the "checked" shape add a second
    // address without a port, drawn separately.
    switch (below(4)) {
    case 0:
        out.append(" CONNECT ");
        out.append(entry);
        out.append(" from ");
        putAddressOnly(out, address());
        out.append(" 200 ");
        putNumber(out, below(90000));
        break;
    case 1:
        out.append(" checked ");
        out.append(entry);
        out.append(" ok rt=");
        putNumber(out, below(3000));
        out.append("ms");
        break;
    case 2:
        out.append(" upstream ");
        out.append(entry);
        out.append(" failed (111: refused), next ");
        putAddressOnly(out, address());
        break;
    default:
        out.append(" client ");
        putAddressOnly(out, address());
        out.append(" via ");
        out.append(entry);
        out.append(" GET http://");
        out.append(pick(Hosts));
        out.append("/ 304");
        break;
    }
    // The browser string adds digits and full stops that belong to no address, on about six lines
    // in ten.
    if (chance(60)) {
        out.append(" \"Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\"");
    }
    endLine(out);
}

void CorpusGenerator::denseAdversarialLine(std::string& out)
{
    // None of these is a digit, a full stop or a colon, so neighbouring pieces cannot run together
    // into a longer address.
    static constexpr std::array<std::string_view, 5> Separators = {" ", ",", ";", "x", "|"};
    const std::size_t end = out.size() + 40 + below(160);
    while (out.size() < end) {
        // One piece in ten is a pool entry. A value of 1 leads to a trick only with a further 30
        // percent chance, about 3 percent in all, and that second draw is taken only then. The
        // remaining 87 percent or so are near misses.
        const unsigned what = below(10);
        if (what < 1) {
            out.append(address());
        } else if (what < 2 && chance(30)) {
            out.append(pick(Tricks));
        } else {
            // Near misses: one to three numbers of up to four digits, often with a port.
            for (unsigned number = below(3);; --number) {
                // The shift by 0, 4 or 8 bits varies the length: 9999 stays 9999, or becomes 624
                // or 39. C++17 evaluates the left operand of a shift first, so the two draws come
                // in a fixed order.
                putNumber(out, below(10000) >> (4 * below(3)));
                // The loop leaves before the decrement, since an unsigned number would wrap around
                // below zero. With at most three numbers, a piece never forms a full four-part
                // address.
                if (number == 0) {
                    break;
                }
                out.push_back('.');
            }
            if (chance(60)) {
                out.push_back(':');
                // Shifts of 0 to 12 bits give ports up to 999999, 62499, 3906 or 244, so both
                // valid and oversized ones occur.
                putNumber(out, below(1000000) >> (4 * below(4)));
            }
        }
        out.append(pick(Separators));
    }
    endLine(out);
}

// size counts what out already holds, so a buffer that is long enough stays unchanged. The clock,
// line count and random state carry over between calls, and a later call continues the text
// instead of starting again. The last line is written whole and may run past size.
void CorpusGenerator::fill(std::string& out, std::size_t size)
{
    while (out.size() < size) {
        switch (m_kind) {
        case CorpusKind::ProxyTable:
            tableLine(out);
            break;
        case CorpusKind::CsvExport:
            csvLine(out);
            break;
        case CorpusKind::AccessLog:
            logLine(out);
            break;
        case CorpusKind::Ipv6Urls:
            urlLine(out);
            break;
        case CorpusKind::Prose:
            proseLine(out);
            break;
        case CorpusKind::Adversarial:
            adversarialLine(out);
            break;
        case CorpusKind::DenseTable:
            denseTableLine(out);
            break;
        case CorpusKind::PairTable:
        case CorpusKind::JoinedTable:
            // One writer serves both kinds, which keeps their draws, headers and rows in step;
            // only the cell layout differs.
            pairTableLine(out, m_kind == CorpusKind::JoinedTable);
            break;
        case CorpusKind::DenseLog:
            denseLogLine(out);
            break;
        case CorpusKind::DenseAdversarial:
            denseAdversarialLine(out);
            break;
        case CorpusKind::DenseKept:
            denseKeptLine(out);
            break;
        }
    }
}

void CorpusGenerator::denseKeptLine(std::string& out)
{
    // An entry a line in the shapes that provider exports and URL lists write, each address with
    // its own login (one of a thousand accounts), as a provider gives them.
    static constexpr std::array<std::string_view, 6> Schemes
        = {"http://", "https://", "socks4://", "SOCKS5://", "socks5h://", "socks5://"};
    const std::string_view entry = address();
    // The account is an FNV-1a hash of the entry's text rather than a random draw. An entry thus
    // has the same login wherever it comes up again, without a table to remember it.
    unsigned account = 2166136261U;
    for (const char c : entry) {
        account = (account ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    account %= 1000;
    const auto putLogin = [&](char separator) {
        out.append("user");
        putNumber(out, account);
        out.push_back(separator);
        out.append("pw");
        // The password follows from the account too, without padding: account 12 gives "user12"
        // and "pw95028", while 13 gives 102947 and so "pw2947". The largest product, 999 * 7919,
        // is far from overflowing.
        putNumber(out, account * 7919 % 100000);
    };
    // Six shapes with equal chance: bare entry, scheme with login, entry followed by login, scheme
    // only, login only, and entry with country and type. The scheme is drawn for each line, so a
    // repeated entry can come with another scheme, though its login stays the same.
    switch (below(6)) {
    case 0:
        out.append(entry);
        break;
    case 1:
        out.append(pick(Schemes));
        putLogin(':');
        out.push_back('@');
        out.append(entry);
        break;
    case 2:
        out.append(entry);
        out.push_back(':');
        putLogin(':');
        break;
    case 3:
        out.append(pick(Schemes));
        out.append(entry);
        break;
    case 4:
        putLogin(':');
        out.push_back('@');
        out.append(entry);
        break;
    default:
        out.append(entry);
        out.push_back(':');
        out.append(pick(Countries));
        out.append(":HTTP");
        break;
    }
    endLine(out);
}

std::string makeCorpus(CorpusKind kind, std::size_t size, std::uint64_t seed)
{
    std::string text;
    // The extra 4096 bytes leave room for the last line to run past size without the string being
    // moved to a larger block.
    text.reserve(size + 4096);
    CorpusGenerator generator(kind, seed);
    generator.fill(text, size);
    // fill has written at least size bytes, so this only cuts and never pads with zero bytes. The
    // cut can fall inside an entry or between CR and LF.
    text.resize(size);
    return text;
}

std::uint64_t SplitMix64::next()
{
    return reference::splitMix64(m_state);
}

// Multiplying by an odd number permutes 24-bit values.
std::string distinctAddress(std::size_t i)
{
    // Only the low 24 bits are kept. They come out the same whether size_t has 32 or 64 bits,
    // because overflow affects only the higher ones.
    const auto mixed = static_cast<std::uint32_t>((i * 2654435761U) & 0xffffffU);
    std::string text = std::to_string(1 + i % 223);
    for (const unsigned shift : {16U, 8U, 0U}) {
        text.push_back('.');
        text.append(std::to_string((mixed >> shift) & 0xffU));
    }
    text.push_back(':');
    // The remainder plus one keeps the port within 1 to 65535, never 0.
    text.append(std::to_string(1 + (i * 7919) % 65535));
    return text;
}

void LogLineMaker::line(std::string& out)
{
    // Dense log text: every line a time stamp, a thread and a request before its content.
    static constexpr std::string_view Prefixes[] = {
        "2024-05-16 12:30:45.118 [pool-3-thread-7] INFO  c.e.gateway.ForwardFilter - upstream via ",
        "2024-05-16 12:30:45.402 [pool-1-thread-2] DEBUG c.e.gateway.Health - checked in 12 ms: ",
        "2024-05-16 12:30:46.007 [main] WARN  c.e.gateway.Retry - attempt 2 of 5 for session 8f3a: ",
    };
    out.append(Prefixes[m_random.below(std::size(Prefixes))]);
    // The left side runs on every call, so m_line counts all lines even after the addresses have
    // run out. With m_every at 3, calls 0, 3, 6 and so on bring a new address. m_every must not be
    // 0, as it is the divisor. Once all addresses are out, these lines become repeats or noise
    // like the others.
    const bool fresh = m_line++ % m_every == 0 && m_introduced < m_addresses;
    if (fresh) {
        // m_introduced is both the index of the next new address and the count of those already
        // out, so it must advance exactly once for each new address.
        withAddress(out, distinctAddress(m_introduced++));
    } else if (m_introduced > 0 && m_random.below(10) < 4) {
        // Any index below m_introduced has been written before, and distinctAddress rebuilds the
        // same text from it, so no list of past addresses is needed. The test for m_introduced > 0
        // also keeps below from dividing by zero.
        withAddress(out, distinctAddress(m_random.below(m_introduced)));
    } else {
        static constexpr std::string_view Noise[] = {
            "2024-05-16 12:30:45 GET /index.html HTTP/1.1 200 5120",
            "version 10.2.3 build 4:55, see the notes",
            "999.10.10.10:8080 256.1.1.1:80 and 1.2.3.4:99999",
            "the quick brown fox jumps over the lazy dog",
            "http://[::1]:8080/ and proxy.example.net:3128",
            "<tr><td>checked</td><td>12:30</td></tr>",
            "",
            "Elapsed 0.25 s; 1.5.7 of 12:00",
        };
        // Some of these fail on range alone: 999 and 256 are too large for an address number, and
        // 99999 is too large for a port. Others only mix times, versions and host names with the
        // same punctuation.
        out.append(Noise[m_random.below(std::size(Noise))]);
    }
    out.push_back('\n');
}

// Writes the remaining addresses bare, without prefix or surrounding text, and takes no random
// draws. Adds nothing if line has already brought them all; afterwards line writes only repeats
// and noise.
void LogLineMaker::rest(std::string& out)
{
    while (m_introduced < m_addresses) {
        out.append(distinctAddress(m_introduced++)).push_back('\n');
    }
}

// Puts the address into one of four settings: bare, in a table cell, as the first field of a CSV
// row, or inside a sentence. The prefix that line writes ends in a space, so the address never
// touches a character of the prefix that could extend it.
void LogLineMaker::withAddress(std::string& out, const std::string& address)
{
    switch (m_random.below(4)) {
    case 0:
        out.append(address);
        break;
    case 1:
        out.append("<tr><td>").append(address).append("</td><td>HTTP</td></tr>");
        break;
    case 2:
        out.append(address).append(",US,elite,2024-05-16 12:30:45");
        break;
    default:
        out.append("proxy ").append(address).append(" ok");
        break;
    }
}

// The fixed seed makes the text depend on the two arguments alone. addresses must not be 0,
// because it divides lines, and there must be at least as many lines as addresses for all of them
// to appear.
std::string makeLogText(std::size_t lines, std::size_t addresses)
{
    std::string text;
    // 130 bytes a line is only an estimate for the reservation; longer text just makes the string
    // grow.
    text.reserve(lines * 130);
    // The division rounds down, so the addresses are out a little before the end if it leaves a
    // remainder. With 1000 lines and 300 addresses, every third line brings one, the last at index
    // 897, and the 102 lines after it are repeats or noise. The lower limit of 1 keeps the
    // interval from becoming 0.
    LogLineMaker maker(addresses, std::max<std::size_t>(1, lines / addresses), 1);
    for (std::size_t i = 0; i < lines; ++i) {
        maker.line(text);
    }
    return text;
}

} // namespace talvento
