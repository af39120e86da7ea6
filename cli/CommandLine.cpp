/*
 * Turns command-line arguments into a CommandLine value and supplies the usage text for the same
 * options. The parser walks the arguments once, left to right, sorting each into a path or an
 * option, and an option's value may use up the argument after it. Bad usage is reported by
 * throwing std::invalid_argument, so a caller gets either a complete result or an exception. The
 * usage text is a fixed string kept apart from the parser, so an option added or renamed in one
 * has to be changed in the other by hand.
 */
#include "cli/CommandLine.h"

#include <stdexcept>

namespace talvento {

namespace {

// Matches the key exactly, case included: "ip" and "port" pass, while "IP" or an empty key throws
// with the rejected text quoted in the message.
OutputOrder orderNamed(std::string_view key)
{
    if (key == "ip") {
        return OutputOrder::ByIp;
    }
    if (key == "port") {
        return OutputOrder::ByPort;
    }
    throw std::invalid_argument("--sort takes ip or port, not '" + std::string(key) + "'");
}

} // namespace

// Options and paths may be mixed in any order. Flags only ever switch on, and a repeated --sort,
// --output or --format overwrites the earlier value, while --exclude adds to a list. With no path
// given, nothing is added to paths here, so the caller sees only what was typed.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments)
{
    CommandLine line;
    // Goes false at the first "--" and stays so; from then on each argument is a path, even "-s"
    // or a second "--".
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A copy of the view, so arg still names the option after a lambda below has moved i on to
        // its value.
        const std::string_view arg = arguments[i];
        // A lone "-" is kept as a path, and so is an empty argument, since it doesn't start with a
        // dash.
        if (!options || arg == "-" || !arg.starts_with('-')) {
            line.paths.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        // An option with a value: "--sort ip", "--sort=ip", "-s ip", "-sip".
        const auto value = [&](std::string_view shortName, std::string_view longName) -> std::optional<std::string> {
            if (arg == shortName || arg == longName) {
                if (i + 1 == arguments.size()) {
                    throw std::invalid_argument(std::string(longName) + " needs a value");
                }
                // i is captured by reference, so this step also makes the loop skip the value. The
                // next argument is taken whatever it looks like: "--sort --keep" yields "--keep"
                // as the key, which orderNamed then rejects.
                return std::string(arguments[++i]);
            }
            // The '=' must come right after the name: in "--sort=ip" it is at index 6 and the
            // value starts at 7, while "--sorted" fails here. "--sort=" gives an empty string,
            // which still counts as a match, unlike nullopt.
            if (arg.starts_with(longName) && arg.size() > longName.size() && arg[longName.size()] == '=') {
                return std::string(arg.substr(longName.size() + 1));
            }
            // All that follows the short name is the value: "-sip" gives "ip", but "-s=ip" gives
            // "=ip", with the sign kept.
            if (arg.starts_with(shortName) && arg.size() > shortName.size() && !arg.starts_with("--")) {
                return std::string(arg.substr(shortName.size()));
            }
            return std::nullopt;
        };
        // An option with a value and no short name: "--port 80", "--port=80".
        const auto longValue = [&](std::string_view longName) -> std::optional<std::string> {
            if (arg == longName) {
                if (i + 1 == arguments.size()) {
                    throw std::invalid_argument(std::string(longName) + " needs a value");
                }
                return std::string(arguments[++i]);
            }
            // Checking for '=' at the end of the name keeps "--ports=80" from being taken for
            // "--port".
            if (arg.starts_with(longName) && arg.size() > longName.size() && arg[longName.size()] == '=') {
                return std::string(arg.substr(longName.size() + 1));
            }
            return std::nullopt;
        };
        // The chain stops at the first match, so at most one value is consumed per pass. Flags are
        // compared whole, so "--keep=1" or a bundle such as "-hV" ends as an unknown option. Help
        // and version don't stop the parsing: a bad option after them still throws.
        if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "-V" || arg == "--version") {
            line.version = true;
        } else if (arg == "--decode") {
            line.decode = true;
        } else if (arg == "--keep") {
            line.keep = true;
        } else if (arg == "--pairs") {
            line.pairs = true;
        } else if (const std::optional<std::string> key = value("-s", "--sort")) {
            line.order = orderNamed(*key);
        } else if (const std::optional<std::string> file = value("-o", "--output")) {
            // Both "--output=" and an empty argument after "-o" arrive here as a present but empty
            // value.
            if (file->empty()) {
                throw std::invalid_argument("--output needs a file name");
            }
            line.outputFile = *file;
        } else if (const std::optional<std::string> form = longValue("--format")) {
            line.format = ListFormat::parse(*form);
        } else if (arg == "--normalize") {
            line.filter.normalize = true;
        } else if (arg == "--drop-reserved") {
            line.filter.dropReserved = true;
        } else if (const std::optional<std::string> ports = longValue("--port")) {
            line.filter.ports.add("--port", *ports);
        } else if (const std::optional<std::string> notPorts = longValue("--not-port")) {
            line.filter.notPorts.add("--not-port", *notPorts);
        } else if (const std::optional<std::string> list = longValue("--exclude")) {
            if (list->empty()) {
                throw std::invalid_argument("--exclude needs a file name");
            }
            // Appended rather than assigned, so every --exclude counts, in the order given.
            line.excludeFiles.push_back(*list);
        } else {
            throw std::invalid_argument("unknown option '" + std::string(arg) + "'");
        }
    }
    return line;
}

// Returns the text as it stands, with no formatting pass, so the braces in the --format part
// appear just as written.
std::string helpText()
{
    // Adjacent literals are joined into one string by the compiler; each line needs its own \n,
    // and a stray comma or semicolon between them would break the expression.
    return "Usage: talvento-harvest [OPTION...] [--] [PATH...]\n"
           "Finds proxy addresses (IPv4:port) in files, folders and standard input, and writes each\n"
           "address found for the first time, in the order found, one a line.\n"
           "\n"
           "A folder is searched through for .txt, .htm, .html, .mht and .csv files of more than 10\n"
           "bytes; a file named here is read whatever its name and size. A PATH of - or no PATH at\n"
           "all reads standard input.\n"
           "\n"
           "  -s, --sort=KEY     sort the list: ip (as text, repeated lines dropped) or port\n"
           "                     (grouped by ascending port)\n"
           "  -o, --output=FILE  write the list to FILE as the window saves it (CR LF line ends)\n"
           "      --decode       read UTF-16 files and MIME messages (saved web pages, .mht and\n"
           "                     .mhtml, which a folder then yields too) as the text they hold\n"
           "      --pairs        also find an address and its port in separate fields: HTML table\n"
           "                     cells, CSV and TSV fields, the ip and port of a JSON object (a\n"
           "                     folder then yields .json and .tsv files too)\n"
           "  -h, --help         show this help and exit\n"
           "  -V, --version      show the version and exit\n"
           "\n"
           "The list for other tools (one line on standard error at the end counts what was left out):\n"
           "      --format=FORM  write the list in FORM, to standard output or -o alike: url\n"
           "                     (scheme://user:pass@ip:port, the parts there are), proxychains\n"
           "                     (http 1.2.3.4 8080), csv (header ip,port,scheme,user,pass, CR LF),\n"
           "                     json (one array), or a template of the fields {ip} {port} {entry}\n"
           "                     {scheme} {user} {pass}, {{ and }} for braces:\n"
           "                       --format 'socks5://{ip}:{port}'\n"
           "      --normalize    write numbers without leading zeros before repeats are dropped:\n"
           "                     047.098.219.185:08080 is 47.98.219.185:8080\n"
           "      --drop-reserved  leave out port 0 and private, loopback, link-local, shared,\n"
           "                     documentation, benchmarking, multicast and reserved addresses,\n"
           "                     read as decimal and (without --normalize) as inet_aton's octal:\n"
           "                       --normalize --drop-reserved --format proxychains lists/\n"
           "      --port=N[,N...]      keep only these ports, by value (080 is 80): --port 80,8080\n"
           "      --not-port=N[,N...]  leave out these ports: --not-port 25\n"
           "      --exclude=FILE leave out the entries found in FILE (may be repeated; one that\n"
           "                     cannot be read is an error, before any output):\n"
           "                       --exclude dead.txt --format csv -o alive.csv lists/\n"
           "      --keep         keep the scheme (socks5://...) and login (user:pass@ip:port,\n"
           "                     ip:port:user:pass) written around an entry, for the forms above;\n"
           "                     a login is written only to the output (a new -o file is then\n"
           "                     readable by its owner alone):\n"
           "                       --keep --format url lists/\n"
           "\n"
           "Exit status: 0 when every input was read, 1 when some input could not be read (the rest\n"
           "is still written), 2 on a usage error, an --exclude list that cannot be read, or when the\n"
           "output cannot be written.\n";
}

} // namespace talvento
