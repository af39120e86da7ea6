#include "results/ExchangeSort.h"
#include "results/ResultOrder.h"
#include "tests/common/ResultList.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The generators draw only raw mt19937 output, whose sequence the standard fixes, so every
// platform benchmarks the same lists.
std::string randomAddress(std::mt19937& random)
{
    std::string address;
    for (int k = 0; k < 4; ++k) {
        address += std::to_string(random() % 256);
        address += k < 3 ? '.' : ':';
    }
    return address;
}

void shuffle(Lines& lines, std::mt19937& random)
{
    for (std::size_t k = lines.size(); k > 1; --k) {
        std::swap(lines[k - 1], lines[random() % k]);
    }
}

// What a harvest of public lists looks like: a few popular ports dominate among a few hundred,
// and about one line in ten repeats an earlier one.
Lines realisticList()
{
    std::mt19937 random(1);
    std::vector<std::string> ports = {"80", "8080", "3128", "1080", "8000", "8888", "443", "8118", "53281", "9999"};
    while (ports.size() < 300) {
        ports.push_back(std::to_string(1 + random() % 65535));
    }
    Lines lines;
    while (lines.size() < 100'000) {
        if (!lines.empty() && random() % 10 == 0) {
            lines.push_back(lines[random() % lines.size()]);
            continue;
        }
        // The smaller of two draws favours the front of the port list.
        const std::size_t port = std::min(random() % ports.size(), random() % ports.size());
        lines.push_back(randomAddress(random) + ports[port]);
    }
    return lines;
}

// Every digit string of 1 to 5 digits whose value is at most 65535, leading zeros included.
std::vector<std::string> everyPortText()
{
    std::vector<std::string> texts;
    for (unsigned length = 1, limit = 10; length <= 5; ++length, limit *= 10) {
        for (unsigned value = 0; value < limit && value <= 65535; ++value) {
            std::string text = std::to_string(value);
            texts.push_back(std::string(length - text.size(), '0') + text);
        }
    }
    return texts;
}

// A million lines that use every port text at least once: the most port texts, and the most ties.
Lines worstList()
{
    std::mt19937 random(2);
    const std::vector<std::string> ports = everyPortText();
    Lines lines;
    lines.reserve(1'000'000);
    for (const std::string& port : ports) {
        lines.push_back(randomAddress(random) + port);
    }
    while (lines.size() < 1'000'000) {
        lines.push_back(randomAddress(random) + ports[random() % ports.size()]);
    }
    shuffle(lines, random);
    return lines;
}

const Lines& listOf(std::int64_t which)
{
    static const Lines realistic = realisticList();
    static const Lines worst = worstList();
    return which == 0 ? realistic : worst;
}

void setLabel(benchmark::State& state)
{
    state.SetLabel(state.range(0) == 0 ? "realistic 100k" : "worst 1M");
}

void bmSortByIp(benchmark::State& state)
{
    const Lines& lines = listOf(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(talvento::sortByIp(lines));
    }
    setLabel(state);
}

void bmSortByPort(benchmark::State& state)
{
    const Lines& lines = listOf(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(talvento::sortByPort(lines));
    }
    setLabel(state);
}

// The exchange sort alone, on the port texts of the list in text order, as the port sort feeds it;
// reports its swap count S.
void bmExchangeSort(benchmark::State& state)
{
    Lines texts;
    for (const std::string& line : listOf(state.range(0))) {
        texts.emplace_back(talvento::portText(line));
    }
    std::sort(texts.begin(), texts.end(), talvento::ResultTextLess {});
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::vector<std::uint64_t> values;
    for (const std::string& text : texts) {
        values.push_back(std::stoull(text));
    }
    std::uint64_t swaps = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(talvento::exchangeSortOrder(values, &swaps));
    }
    state.counters["ports"] = static_cast<double>(values.size());
    state.counters["swaps"] = static_cast<double>(swaps);
    setLabel(state);
}

BENCHMARK(bmSortByIp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bmSortByPort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bmExchangeSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void writeList(const std::string& path, const Lines& lines)
{
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) {
        out << line << '\n';
    }
}

} // namespace

// "--write-lists DIR" writes the two lists as realistic.txt and worst.txt for comparison with
// other tools (bench/sort_compare.sh) instead of running the benchmarks.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-lists") == 0) {
        const std::string folder = argv[2];
        writeList(folder + "/realistic.txt", listOf(0));
        writeList(folder + "/worst.txt", listOf(1));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
