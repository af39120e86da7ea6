/*
 * Checks that a file scanned in separate chunks yields the same packed entries, in the same order,
 * as one scan of the whole text in memory. Each seed builds a text, writes it to a temporary file
 * and runs both scans. The chunks are scanned without knowing where the previous chunk's last
 * match ended, so the join has to settle that in file order.
 */
#include "harvest/ChunkScan.h"

#include "harvest/ProxyEntry.h"
#include "tests/common/ChainText.h"
#include "tests/core/ProcessId.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace talvento;
namespace fs = std::filesystem;

// The entries of a whole text, up to its first NUL byte, in one scan.
std::vector<std::uint64_t> wholeScan(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::vector<std::uint64_t> entries;
    ProxyScanner::scanAll(text, [&](const Candidate& c) {
        if (c.valid) {
            entries.push_back(ProxyEntry::pack(text.substr(c.begin, c.end - c.begin)).bits());
        }
    });
    return entries;
}

// Scans every chunk first, last to first, then joins them in order as the read-ahead does.
std::vector<std::uint64_t> chunkedScan(const platform::File& file, std::uint64_t size, std::uint64_t step)
{
    // The division rounds down and the last chunk takes the remainder: 20 bytes in steps of 7 give
    // two chunks, from 0 and from 7. A text shorter than a step still gets one.
    const std::uint64_t count = std::max<std::uint64_t>(1, size / step);
    std::vector<ChunkScan> chunks(static_cast<std::size_t>(count));
    std::vector<char> buffer;
    for (std::size_t k = chunks.size(); k-- > 0;) {
        const std::uint64_t end = k + 1 == chunks.size() ? UINT64_MAX : (k + 1) * step;
        scanChunkRange(file, k * step, end, 0, buffer, chunks[k]);
    }
    std::vector<std::uint64_t> entries;
    std::uint64_t lastEnd = 0;
    for (ChunkScan& chunk : chunks) {
        if (!joinChunk(chunk, lastEnd)) {
            // Both bounds are copied first because the reset below wipes them along with the stale
            // entries.
            const std::uint64_t start = chunk.start;
            const std::uint64_t end = chunk.end;
            chunk = {};
            scanChunkRange(file, start, end, lastEnd, buffer, chunk);
        }
        EXPECT_TRUE(chunk.ended.whole());
        entries.insert(entries.end(), chunk.entries.begin(), chunk.entries.end());
        // A chunk without a match must leave the earlier end standing for the next join.
        if (chunk.any) {
            lastEnd = chunk.lastEnd;
        }
        if (chunk.endsFile) {
            break;
        }
    }
    return entries;
}

TEST(ChunkScan, ChunksScannedInAnyOrderJoinIntoWhatOneScanGives)
{
    const fs::path path
        = fs::temp_directory_path() / ("talvento-chunks-" + std::to_string(talvento::test::processId()));
    // Chunks shorter than a match, shorter and longer than the head a chunk keeps, and longer
    // than a read.
    static constexpr std::uint64_t Steps[] = {7, 61, 900, 5000, SourceReader::PieceSize + 13};
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        const std::uint64_t step = Steps[seed % std::size(Steps)];
        // With a large step the remainder stays below one step, so the file splits into exactly
        // three chunks.
        const std::size_t size = step > 10000 ? 3 * step + random() % 5000 : random() % 60000;
        const std::string text = chainText(random, size, seed % 2 == 0);
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the file is opened for reading.
        std::ofstream(path, std::ios::binary) << text;
        platform::Result<platform::File> file = platform::File::openDiskFile(path.string());
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(chunkedScan(*file, text.size(), step), wholeScan(text)) << "seed " << seed << ", chunks of " << step;
    }
    fs::remove(path);
}

} // namespace
