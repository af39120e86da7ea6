#pragma once

#include "cli/CommandLine.h"
#include "cli/ListFilter.h"
#include "cli/ListFormat.h"
#include "harvest/FoundSet.h"
#include "harvest/KeptForm.h"
#include "harvest/ProxyEntry.h"
#include "platform/GrowingArray.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvento {

// The list of a --keep command: every entry with the form written around it (scheme, login),
// each entry and form once, in the order found. An entry without a form is the plain entry; one
// that differs in scheme or login is another entry. Whatever finds entries (the scanner, a
// finder of table columns) hands each occurrence to add().
class KeptList
{
public:
    // filter: the list options, through which each new entry passes; format: the form it is
    // written in, or nothing for the url form.
    KeptList(ListFilter& filter, const ListFormat* format);

    void add(ProxyEntry entry, const KeptForm& form);
    // The entries of a piece, as add() each of them in order would take them.
    void add(const KeptPiece& piece);
    // Takes what add() holds back; before the list is read.
    void finish();

    std::size_t size() const { return m_records.size(); }
    // Whether any entry of the list has a login, which makes the list a secret.
    bool holdsLogin() const { return m_holdsLogin; }

    // The forms of one entry stand together in the order found; the entries as the window's sorts
    // order them.
    void sort(OutputOrder order);
    // The list in the format; without one, each entry as a url on a line of its own, ended by
    // lineEnd. Handed to out about a megabyte at a time; false from out stops the writing.
    void write(std::optional<ListFormat>& format, std::string_view lineEnd,
               const std::function<bool(std::string_view)>& out) const;
    std::string written(std::optional<ListFormat>& format, std::string_view lineEnd) const;

private:
    struct Record
    {
        std::uint64_t entry;
        // 0: no form; else forms[form - 1].
        std::uint32_t form;
    };
    // A record in twelve bytes, as the records and the table are most of a large list's memory:
    // the entry's word in two halves (0: empty, which no entry's word is) and the form.
    struct Packed
    {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::uint32_t form = 0;

        static Packed of(const Record& record)
        {
            return {static_cast<std::uint32_t>(record.entry), static_cast<std::uint32_t>(record.entry >> 32),
                    record.form};
        }
        std::uint64_t entry() const { return std::uint64_t {high} << 32 | low; }
        Record record() const { return {entry(), form}; }
    };
    struct Form
    {
        Scheme scheme;
        std::string user;
        std::string pass;
        std::uint64_t hash;
        // Whether the format can write it.
        bool fits;
    };
    // Each entry with a form once: open addressing in one array, as millions of them are met. As
    // in FoundSet, a slot's home is taken from the hash's high bits, so that a doubling moves the
    // pairs front to back, and a batch prefetches its homes, so that the misses overlap.
    class FormedSet
    {
    public:
        FormedSet();
        ~FormedSet();
        FormedSet(const FormedSet&) = delete;
        FormedSet& operator=(const FormedSet&) = delete;

        // isNew[i]: whether records[i] is new, in their order (a repeat inside the batch is not).
        void insertBatch(const Record* records, std::size_t count, bool* isNew);

    private:
        using Slot = Packed;
        std::size_t home(const Record& record) const;
        bool insert(const Record& record, std::size_t at);
        void grow();
        void growInPlace();

        // Zeroed memory fresh from the system, on huge pages where it gives them; once large, in
        // a room where it doubles in place, so that no page is given to the table twice: the
        // pages' first writes cost as much as the look-ups.
        platform::ReservedMemory m_room;
        unsigned m_bits = 10;
        Slot* m_slots = nullptr;
        std::size_t m_count = 0;
    };

    static constexpr std::size_t Batch = 256;

    ListEntry listEntry(const Record& record, char* text) const;
    // The form's number in m_forms (from 1), added when new; hash: keptFormHash(form).
    std::uint32_t formId(const KeptForm& form, std::uint64_t hash);

    ListFilter& m_filter;
    const ListFormat* m_format;
    platform::GrowingArray<Packed> m_records;
    std::vector<Form> m_forms;
    // The forms' numbers by their hash, open addressing, at most half full: a form is looked up
    // for every entry that has one, so no key is made for it.
    std::vector<std::uint32_t> m_formSlots = std::vector<std::uint32_t>(std::size_t {1} << 10);
    unsigned m_formBits = 10;
    // The plain entries met, and the entries met with a form.
    FoundSet m_plain;
    FormedSet m_withForm;
    // What add() holds back, to be taken a batch at a time.
    std::vector<Record> m_batch;
    // A piece's form ids in m_forms, by the piece's own.
    std::vector<std::uint32_t> m_pieceForms;
    bool m_holdsLogin = false;
};

} // namespace talvento
