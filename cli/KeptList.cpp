#include "cli/KeptList.h"

#include "results/ResultStore.h"

#include <algorithm>

namespace talvento {

KeptList::KeptList(ListFilter& filter, const ListFormat* format)
    : m_filter(filter)
    , m_format(format)
{
}

void KeptList::add(ProxyEntry found, const KeptForm& form)
{
    const ProxyEntry entry = m_filter.rewritten(found);
    std::uint32_t id = 0;
    if (!form.empty()) {
        // The form's key: its scheme, then the login's parts, which hold no NUL.
        m_key.assign(1, static_cast<char>(form.scheme));
        m_key.append(form.user).push_back('\0');
        m_key.append(form.pass);
        const auto [at, added] = m_formIds.try_emplace(m_key, static_cast<std::uint32_t>(m_forms.size() + 1));
        if (added) {
            m_forms.push_back({form.scheme, std::string(form.user), std::string(form.pass)});
        }
        id = at->second;
    }
    const bool isNew = id == 0 ? m_plain.insert(entry.bits()) : m_withForm.emplace(entry.bits(), id).second;
    if (!isNew || m_filter.leavesOut(entry)) {
        return;
    }
    const Record record {entry.bits(), id};
    if (m_format != nullptr && id != 0) {
        char text[ProxyEntry::MaxLength];
        if (!m_format->holds(listEntry(record, text))) {
            m_filter.countUnwritable();
            return;
        }
    }
    m_holdsLogin = m_holdsLogin || !form.user.empty();
    m_records.push_back(record);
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
    for (const Record& record : m_records) {
        if (listed.insert(record.entry)) {
            entries.append(ProxyEntry::fromBits(record.entry));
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
    std::stable_sort(m_records.begin(), m_records.end(),
                     [&](const Record& a, const Record& b) { return place.at(a.entry) < place.at(b.entry); });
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

std::string KeptList::written(std::optional<ListFormat>& format, std::string_view lineEnd) const
{
    std::string bytes;
    char text[ProxyEntry::MaxLength];
    if (format) {
        format->begin(bytes);
        for (const Record& record : m_records) {
            format->line(bytes, listEntry(record, text));
        }
        format->end(bytes);
        return bytes;
    }
    ListFormat url = ListFormat::parse("url");
    for (const Record& record : m_records) {
        url.line(bytes, listEntry(record, text));
        bytes.pop_back();
        bytes.append(lineEnd);
    }
    return bytes;
}

} // namespace talvento
