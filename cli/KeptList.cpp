/*
 * Builds the list of entries with the scheme and login found around them, each pairing once, and
 * writes it out. add() rewrites an entry through the filter, has formId() turn its form into a
 * number, and holds the pair in m_batch; finish() drops repeats, then what the filter or format
 * refuses, and appends the rest to m_records. FormedSet, a hash table that doubles as it fills,
 * knows the entries with a form, a FoundSet the plain ones. finish() has to run after the last
 * add() and before sort() or write(), which read m_records alone.
 */
#include "cli/KeptList.h"

#include "platform/Memory.h"
#include "results/ResultStore.h"

#include <algorithm>
#include <new>

namespace talvento {

KeptList::KeptList(ListFilter& filter, const ListFormat* format)
    : m_filter(filter)
    , m_format(format)
{
}

std::uint32_t KeptList::formId(const KeptForm& form, std::uint64_t hash)
{
    // Grown before the look-up, so that an empty slot is there to end the search: with 1024 slots,
    // a call made when 512 forms are known grows the table first, as 513 * 2 is more than 1024.
    if ((m_forms.size() + 1) * 2 > m_formSlots.size()) {
        placeFormNumbers(m_formSlots, ++m_formBits, m_forms);
    }
    const std::size_t mask = m_formSlots.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash >> (64 - m_formBits));; at = (at + 1) & mask) {
        const std::uint32_t id = m_formSlots[at];
        if (id == 0) {
            // Whether a format can write a form depends on its login alone.
            ListEntry parts;
            parts.scheme = schemeName(form.scheme);
            parts.user = form.user;
            parts.pass = form.pass;
            m_forms.push_back({form.scheme, std::string(form.user), std::string(form.pass), hash,
                               m_format == nullptr || m_format->holds(parts)});
            // Numbers start at 1, so that 0 can mark an empty slot and, in a record, an entry
            // without a form.
            m_formSlots[at] = static_cast<std::uint32_t>(m_forms.size());
            return m_formSlots[at];
        }
        const Form& known = m_forms[id - 1];
        if (known.hash == hash && known.scheme == form.scheme && known.user == form.user && known.pass == form.pass) {
            return id;
        }
    }
}

void KeptList::add(ProxyEntry found, const KeptForm& form)
{
    // Rewritten before the look-up for repeats, so that two entries the filter turns into the same
    // one are listed once.
    const ProxyEntry entry = m_filter.rewritten(found);
    const std::uint32_t id = form.empty() ? 0 : formId(form, keptFormHash(form));
    m_batch.push_back({entry.bits(), id});
    if (m_batch.size() == Batch) {
        finish();
    }
}

// A piece numbers its forms on its own. Each is looked up once here, and the records are
// translated: if the piece's form 2 is the list's form 7, m_pieceForms[2] is 7. Place 0 stays 0,
// for entries without a form.
void KeptList::add(const KeptPiece& piece)
{
    m_pieceForms.resize(std::size_t {piece.forms()} + 1);
    m_pieceForms[0] = 0;
    for (std::uint32_t id = 1; id <= piece.forms(); ++id) {
        m_pieceForms[id] = formId(piece.form(id), piece.hash(id));
    }
    for (const KeptPiece::Record& record : piece.records()) {
        m_batch.push_back({m_filter.rewritten(ProxyEntry::fromBits(record.entry)).bits(), m_pieceForms[record.form]});
        if (m_batch.size() == Batch) {
            finish();
        }
    }
}

void KeptList::finish()
{
    bool isNew[Batch];
    m_withForm.insertBatch(m_batch.data(), m_batch.size(), isNew);
    // The plain entries through the found set together too, so that their look-ups overlap.
    std::uint64_t plain[Batch];
    bool plainIsNew[Batch];
    std::size_t plainCount = 0;
    for (const Record& record : m_batch) {
        if (record.form == 0) {
            plain[plainCount++] = record.entry;
        }
    }
    m_plain.insertBatch(plain, plainCount, plainIsNew);
    std::size_t nextPlain = 0;
    for (std::size_t i = 0; i < m_batch.size(); ++i) {
        const Record record = m_batch[i];
        // insertBatch() reports false for a record without a form; its answer comes from the plain
        // set, in the order in which plain was filled.
        if (record.form == 0) {
            isNew[i] = plainIsNew[nextPlain++];
        }
        // Repeats go first, so that an entry and form the format cannot write is counted once,
        // however often it was found.
        if (!isNew[i] || m_filter.leavesOut(ProxyEntry::fromBits(record.entry))) {
            continue;
        }
        if (record.form != 0 && !m_forms[record.form - 1].fits) {
            m_filter.countUnwritable();
            continue;
        }
        m_holdsLogin = m_holdsLogin || (record.form != 0 && !m_forms[record.form - 1].user.empty());
        m_records.push_back(Packed::of(record));
    }
    m_batch.clear();
}

KeptList::FormedSet::FormedSet()
    : m_slots(static_cast<Slot*>(platform::allocateZeroed((std::size_t {1} << m_bits) * sizeof(Slot))))
{
}

KeptList::FormedSet::~FormedSet()
{
    if (m_slots != m_room.data()) {
        platform::freeZeroed(m_slots, (std::size_t {1} << m_bits) * sizeof(Slot));
    }
}

// The home is the top m_bits bits of the hash, so one more bit turns home h into 2h or 2h + 1: 5
// becomes 10 or 11. growInPlace() depends on this.
std::size_t KeptList::FormedSet::home(const Record& record) const
{
    std::uint64_t hash = record.entry * 0x9E3779B97F4A7C15ULL ^ std::uint64_t {record.form} * 0xC2B2AE3D27D4EB4FULL;
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::size_t>(hash >> (64 - m_bits));
}

// at has to be the record's home under the present m_bits. The search ends because insertBatch()
// keeps some slots empty.
bool KeptList::FormedSet::insert(const Record& record, std::size_t at)
{
    const std::size_t mask = (std::size_t {1} << m_bits) - 1;
    for (;; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        const std::uint64_t entry = slot.entry();
        if (entry == 0) {
            slot = Packed::of(record);
            ++m_count;
            return true;
        }
        if (entry == record.entry && slot.form == record.form) {
            return false;
        }
    }
}

void KeptList::FormedSet::insertBatch(const Record* records, std::size_t count, bool* isNew)
{
    // At most three quarters full after the batch: a look-up still ends soon, and a large table
    // costs less memory to make.
    while ((m_count + count) * 4 > (std::size_t {3} << m_bits)) {
        grow();
    }
    // Worked out after the table has grown, since homes depend on m_bits. For 1024 slots the limit
    // is 768 records, counting the whole batch as new.
    std::size_t homes[Batch];
    for (std::size_t i = 0; i < count; ++i) {
        if (records[i].form != 0) {
            homes[i] = home(records[i]);
            __builtin_prefetch(&m_slots[homes[i]]);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        isNew[i] = records[i].form != 0 && insert(records[i], homes[i]);
    }
}

namespace {

// Tables from this size on (where allocateZeroed leaves the heap) stand in a room of RoomBytes,
// in which they double in place.
constexpr std::size_t RoomFromBytes = std::size_t {2} << 20;
// A slot takes twelve bytes, so 2^26 slots fill a room exactly. A table that outgrows it moves to
// allocateZeroed().
constexpr std::size_t RoomBytes = std::size_t {768} << 20;

} // namespace

void KeptList::FormedSet::grow()
{
    const std::size_t oldSize = std::size_t {1} << m_bits;
    const std::size_t bytes = 2 * oldSize * sizeof(Slot);
    if (m_slots == m_room.data() && bytes <= m_room.size()) {
        m_room.commit(bytes);
        growInPlace();
        return;
    }
    platform::ReservedMemory room;
    if (m_room.data() == nullptr && bytes >= RoomFromBytes && bytes <= RoomBytes
        && !platform::onlyWholeBlocksTakeLargePages()) {
        try {
            room = platform::ReservedMemory(RoomBytes);
            room.commit(bytes);
        } catch (const std::bad_alloc&) {
            // Drops the reservation when only commit() failed, so that the choice below falls on
            // allocateZeroed().
            room = {};
        }
    }
    Slot* const old = m_slots;
    m_slots = room.data() != nullptr ? static_cast<Slot*>(room.data())
                                     : static_cast<Slot*>(platform::allocateZeroed(bytes));
    ++m_bits;
    m_count = 0;
    for (std::size_t i = 0; i < oldSize; ++i) {
        if (old[i].entry() != 0) {
            const Record record {old[i].entry(), old[i].form};
            insert(record, home(record));
        }
    }
    if (old == m_room.data()) {
        m_room = {};
    } else {
        platform::freeZeroed(old, oldSize * sizeof(Slot));
    }
    if (room.data() != nullptr) {
        m_room = std::move(room);
    }
}

void KeptList::FormedSet::growInPlace()
{
    // A slot's new home is twice its old one or one more, never before it but for a slot far
    // from its home or one that wrapped round the end: from the back, each goes to its new home's
    // run, the few others after the pass.
    const std::size_t oldSize = std::size_t {1} << m_bits;
    const std::size_t size = 2 * oldSize;
    ++m_bits;
    std::vector<Record> late;
    for (std::size_t i = oldSize; i-- > 0;) {
        const Slot slot = m_slots[i];
        if (slot.entry() == 0) {
            continue;
        }
        // Cleared before the search, so that a record whose new home is i itself finds the place
        // free.
        m_slots[i] = {};
        const Record record {slot.entry(), slot.form};
        std::size_t at = home(record);
        // A record in slot 9 whose old home was 3 now belongs at 6 or 7. Slots below i are still
        // to be moved, and clearing them later could leave a gap that cuts it off from its home,
        // so it waits.
        if (at < i) {
            late.push_back(record);
            continue;
        }
        while (at < size && m_slots[at].entry() != 0) {
            ++at;
        }
        if (at == size) {
            late.push_back(record);
            continue;
        }
        m_slots[at] = slot;
    }
    // The late records are still in m_count, and insert() counts each of them again.
    m_count -= late.size();
    for (const Record& record : late) {
        insert(record, home(record));
    }
}

void KeptList::sort(OutputOrder order)
{
    if (order == OutputOrder::Found) {
        return;
    }
    // The entries in the order first found, sorted as the window sorts them; each record then
    // takes its entry's place, its forms keeping their order.
    ResultStore entries;
    FoundSet listed;
    for (const Packed& record : m_records) {
        if (listed.insert(record.entry())) {
            entries.append(ProxyEntry::fromBits(record.entry()));
        }
    }
    if (order == OutputOrder::ByIp) {
        entries.sortByIp();
    } else {
        entries.sortByPort();
    }
    std::unordered_map<std::uint64_t, std::size_t> place;
    place.reserve(entries.size());
    for (const ProxyEntry entry : entries.entries()) {
        place.emplace(entry.bits(), place.size());
    }
    // B with form 1, A, B with form 2, where A sorts ahead of B, become A, B with form 1, B with
    // form 2; an unstable sort could swap the two forms.
    std::stable_sort(m_records.data(), m_records.data() + m_records.size(),
                     [&](const Packed& a, const Packed& b) { return place.at(a.entry()) < place.at(b.entry()); });
}

ListEntry KeptList::listEntry(const Record& record, char* text) const
{
    ListEntry entry = ListEntry::of(std::string_view(text, ProxyEntry::fromBits(record.entry).write(text)));
    if (record.form != 0) {
        const Form& form = m_forms[record.form - 1];
        entry.scheme = schemeName(form.scheme);
        entry.user = form.user;
        entry.pass = form.pass;
    }
    return entry;
}

void KeptList::write(std::optional<ListFormat>& format, std::string_view lineEnd,
                     const std::function<bool(std::string_view)>& out) const
{
    constexpr std::size_t Chunk = std::size_t {1} << 20;
    std::string bytes;
    bytes.reserve(Chunk + 4096);
    // Hands bytes on once they reach Chunk, or at the end whatever their size. An empty buffer is
    // not handed on, so an empty list without a format makes no call to out.
    const auto pass = [&](bool last) {
        if (bytes.size() < Chunk && !last) {
            return true;
        }
        const bool more = bytes.empty() || out(bytes);
        bytes.clear();
        return more;
    };
    char text[ProxyEntry::MaxLength];
    ListFormat url = ListFormat::parse("url");
    if (format) {
        format->begin(bytes);
    }
    for (const Packed& packed : m_records) {
        const Record record = packed.record();
        if (format) {
            format->line(bytes, listEntry(record, text));
        } else {
            url.line(bytes, listEntry(record, text));
            // The one character that ends the url format's line gives way to lineEnd.
            bytes.pop_back();
            bytes.append(lineEnd);
        }
        if (!pass(false)) {
            return;
        }
    }
    if (format) {
        format->end(bytes);
    }
    pass(true);
}

std::string KeptList::written(std::optional<ListFormat>& format, std::string_view lineEnd) const
{
    std::string all;
    write(format, lineEnd, [&](std::string_view bytes) {
        all.append(bytes);
        return true;
    });
    return all;
}

} // namespace talvento
