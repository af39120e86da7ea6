#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace talvento {

class FoundSet;
class KeepScanner;

// What a run is handed besides its source: how many threads it uses, how it reads big files, and
// the token that asks its threads to stop.
struct RunOptions
{
    // Threads of a run, the worker's included: the worker takes the entries in order while
    // threads - 1 helpers read and scan the next files (a text box's lines: one helper). 1 is the
    // run without helpers; 0 is one per core (at least one helper). What the window sees is the
    // same for all.
    std::size_t threads = 0;
    // Files of at least splitMin bytes are read and scanned in chunks of chunkSize bytes.
    std::size_t splitMin = std::size_t {8} << 20;
    std::size_t chunkSize = std::size_t {2} << 20;
    // Run before and after each chunk is read, on the thread that reads it, with the chunk's number
    // and the file's count of chunks, so that tests can change a file between its chunks.
    std::function<void(std::size_t chunk, std::size_t chunks)> beforeChunk;
    std::function<void(std::size_t chunk, std::size_t chunks)> afterChunk;
    // Once stop is requested, the run's threads end at their next piece, batch of lines or folder.
    std::stop_token stop;
    // The set through which the run finds repeats, when it is to outlive the run (a command over
    // several inputs, each new only once); else the run makes its own.
    FoundSet* found = nullptr;
    // Source files are decoded (DecodedReader): UTF-16 and MIME messages read as their text, and a
    // named folder's .mhtml files taken too. The window never decodes.
    bool decode = false;
    // The text of every source file goes through keep, whole and in order, which finds its entries
    // instead of the run (a command line's --keep): the run then reports none of a file's, and
    // reads the files one after another on the worker.
    KeepScanner* keep = nullptr;
    // Addresses and ports in separate fields are found too (PairFinder), and a named folder's .json
    // and .tsv files taken too. A file is then read whole in order, never in chunks: what pairs
    // depends on all the text before. The window never pairs.
    bool pairs = false;
};

} // namespace talvento
