#pragma once

#include "cli/CommandLine.h"
#include "cli/ListFilter.h"
#include "cli/ListFormat.h"
#include "harvest/FoundSet.h"
#include "harvest/KeptForm.h"
#include "harvest/ProxyEntry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

    std::size_t size() const { return m_records.size(); }
    // Whether any entry of the list has a login, which makes the list a secret.
    bool holdsLogin() const { return m_holdsLogin; }

    // The forms of one entry stand together in the order found; the entries as the window's sorts
    // order them.
    void sort(OutputOrder order);
    // The list in the format; without one, each entry as a url on a line of its own, ended by
    // lineEnd.
    std::string written(std::optional<ListFormat>& format, std::string_view lineEnd) const;

private:
    struct Record
    {
        std::uint64_t entry;
        // 0: no form; else forms[form - 1].
        std::uint32_t form;
    };
    struct Form
    {
        Scheme scheme;
        std::string user;
        std::string pass;
    };
    struct RecordHash
    {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint32_t>& key) const noexcept
        {
            return std::hash<std::uint64_t> {}(key.first * 0x9e3779b97f4a7c15ULL ^ key.second);
        }
    };

    ListEntry listEntry(const Record& record, char* text) const;

    ListFilter& m_filter;
    const ListFormat* m_format;
    std::vector<Record> m_records;
    std::vector<Form> m_forms;
    std::unordered_map<std::string, std::uint32_t> m_formIds;
    // The plain entries met, and the entries met with a form.
    FoundSet m_plain;
    std::unordered_set<std::pair<std::uint64_t, std::uint32_t>, RecordHash> m_withForm;
    std::string m_key;
    bool m_holdsLogin = false;
};

} // namespace talvento
