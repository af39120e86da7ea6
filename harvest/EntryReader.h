#pragma once

#include "harvest/DecodedReader.h"
#include "harvest/KeptForm.h"
#include "harvest/MatchStream.h"
#include "harvest/PairFinder.h"
#include "harvest/SourceFiles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace talvento {

// Reads whole source files piece by piece through one reused buffer, so that a file of any size
// costs bounded memory, and hands over the valid entries of each piece packed
// (ProxyEntry::bits()), for a found set that may live on another thread.
class EntryReader
{
public:
    // decode: files are read decoded (DecodedReader). pairs: the pairs of separate fields
    // (PairFinder) are found too, in order of discovery among the entries found whole; a long
    // file's on pairHelpers, when given and free.
    explicit EntryReader(bool decode = false, bool pairs = false, std::shared_ptr<PairHelpers> pairHelpers = nullptr)
        : m_reader(ProxyScanner::Carry)
        , m_decoded(decode ? std::make_unique<DecodedReader>(ProxyScanner::Carry) : nullptr)
        , m_merge(pairs ? std::make_unique<PairMerge>(std::move(pairHelpers)) : nullptr)
    {
    }

    // Calls onEntries(std::vector<std::uint64_t>& entries) after each piece and once more at the
    // end, with the valid candidates found since the last call, in text order (possibly none); the
    // callee may take the vector's contents. Returns why the file could not be read whole; what was
    // read until then has been handed over. keep, when given, takes the text instead, and no
    // entries are handed over.
    template <class OnEntries>
    std::error_code read(const std::string& path, OnEntries&& onEntries, KeepScanner* keep = nullptr)
    {
        m_entries.clear();
        if (m_merge) {
            m_merge->reset();
        }
        if (keep == nullptr && m_merge && !m_decoded) {
            // A long file's helpers read it themselves.
            const std::optional<std::error_code> read
                = m_merge->read(path, [&](std::vector<std::uint64_t>& entries) { onEntries(entries); });
            if (read) {
                return *read;
            }
        }
        Collect collect {m_entries, m_merge.get()};
        MatchStream<Collect> stream(collect);
        std::uint64_t fed = 0;
        const auto onPiece = [&](char* piece, std::size_t length) {
            // keep finds the entries itself, with what is written around them.
            if (keep != nullptr) {
                keep->feed(std::string_view(piece, length));
                onEntries(m_entries);
                return;
            }
            if (m_merge && m_merge->scans()) {
                m_merge->feed(std::string_view(piece, length));
                m_merge->release(UINT64_MAX, m_entries);
                onEntries(m_entries);
                m_entries.clear();
                return;
            }
            if (m_merge) {
                // Before the stream, which may move the bytes it keeps.
                m_merge->feed(std::string_view(piece, length));
                collect.textAt = fed - stream.keep();
            }
            stream.feed(piece, length);
            fed += length;
            if (m_merge) {
                m_merge->release(fed - stream.keep(), m_entries);
            }
            onEntries(m_entries);
            m_entries.clear();
        };
        const std::error_code error = m_decoded ? m_decoded->read(path, onPiece) : m_reader.read(path, onPiece);
        if (keep == nullptr && m_merge && m_merge->scans()) {
            m_merge->finish(m_entries);
        } else if (keep == nullptr) {
            collect.textAt = fed - stream.keep();
            stream.finish(m_decoded ? m_decoded->buffer() + m_decoded->headroom()
                                    : m_reader.buffer() + m_reader.headroom());
            if (m_merge) {
                m_merge->finish(m_entries);
            }
        }
        onEntries(m_entries);
        m_entries.clear();
        if (keep != nullptr) {
            keep->finish();
        }
        return error;
    }

private:
    struct Collect
    {
        std::vector<std::uint64_t>& entries;
        PairMerge* merge;
        // Where the text searched begins in the file's text.
        std::uint64_t textAt = 0;
        void operator()(std::string_view, const Candidate& c)
        {
            if (!c.valid) {
                return;
            }
            if (merge != nullptr) {
                merge->plain(textAt + c.begin, c.entry);
            } else {
                entries.push_back(c.entry);
            }
        }
    };

    SourceReader m_reader;
    std::unique_ptr<DecodedReader> m_decoded;
    std::unique_ptr<PairMerge> m_merge;
    std::vector<std::uint64_t> m_entries;
};

} // namespace talvento
