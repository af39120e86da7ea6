/*
 * Scans the kernel's text files under /proc afresh on each call and keeps no state, so steal over
 * a stretch of work is the difference of two readings.
 */
#include "bench/ProcStatus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace talvento {

double statusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        // The colon in the prefix rules out longer field names.
        if (line.rfind(prefix, 0) == 0) {
            // The kernel reports kB: 2048 gives 2.0.
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
        }
    }
    return 0;
}

double stealMs()
{
    std::FILE* file = std::fopen("/proc/stat", "r");
    unsigned long long v[8] {};
    const bool read = file != nullptr
        && std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                       &v[6], &v[7])
            == 8;
    if (file != nullptr) {
        std::fclose(file);
    }
    // Ticks to ms: at 100 ticks a second, 250 give 2500.
    return read ? static_cast<double>(v[7]) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) : 0;
}

} // namespace talvento
