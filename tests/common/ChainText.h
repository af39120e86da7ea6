#pragma once

#include <random>
#include <string>

namespace talvento {

// Text made to disagree with a scan that starts in its middle: chains of addresses sharing their
// ends, long runs of digits, dots and colons, a NUL now and then.
inline std::string chainText(std::mt19937& random, std::size_t size, bool nuls)
{
    const auto below = [&](unsigned bound) { return static_cast<unsigned>(random() % bound); };
    std::string out;
    while (out.size() < size) {
        switch (below(nuls ? 8 : 7)) {
        case 0:
            for (unsigned n = 1 + below(2000); n > 0; --n) {
                out += std::to_string(below(300));
                out += below(4) == 0 ? ':' : '.';
            }
            break;
        case 1:
            for (unsigned n = below(40); n > 0; --n) {
                out += static_cast<char>('0' + below(10));
            }
            break;
        case 2:
            out += "1.2.3.4:5.6.7.8:90";
            break;
        case 3:
            for (const unsigned part : {below(256), below(256), 1U, below(1000)}) {
                out += std::to_string(part);
                out += '.';
            }
            out.back() = ':';
            out += std::to_string(below(700000));
            break;
        case 4:
            out.push_back(":.0123456789 \n"[below(14)]);
            break;
        case 5:
            out += " x\r\n";
            break;
        case 6:
            out += static_cast<char>('0' + below(10));
            out += '.';
            break;
        default:
            if (below(20) == 0) {
                out.push_back('\0');
            }
        }
    }
    out.resize(size);
    return out;
}

} // namespace talvento
