#include "cli/ConsoleUi.h"
#include "cli/ListFilter.h"
#include "cli/ListFormat.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvento {
namespace {

std::string written(std::string_view form, const std::vector<ListEntry>& entries)
{
    ListFormat format = ListFormat::parse(form);
    std::string out;
    format.begin(out);
    for (const ListEntry& entry : entries) {
        format.line(out, entry);
    }
    format.end(out);
    return out;
}

ListEntry withLogin(std::string_view entry, std::string_view scheme, std::string_view user, std::string_view pass)
{
    ListEntry parts = ListEntry::of(entry);
    parts.scheme = scheme;
    parts.user = user;
    parts.pass = pass;
    return parts;
}

TEST(ListFormatTest, templatesWriteFieldsAndBraces)
{
    const ListEntry entry = withLogin("01.2.3.4:0080", "SOCKS5", "u", "p");
    const std::pair<const char*, const char*> cases[] = {
        {"{ip}", "01.2.3.4\n"},           {"{port}", "0080\n"},
        {"{entry}", "01.2.3.4:0080\n"},   {"{scheme}://{user}:{pass}@{ip}:{port}", "SOCKS5://u:p@01.2.3.4:0080\n"},
        {"{{{ip}}}", "{01.2.3.4}\n"},     {"{{ip}} {ip}", "{ip} 01.2.3.4\n"},
        {"a}}{{b {port}", "a}{b 0080\n"}, {"\t{ip}\t", "\t01.2.3.4\t\n"},
    };
    for (const auto& [form, line] : cases) {
        EXPECT_EQ(written(form, {entry}), line) << form;
    }
    // Fields the entry does not have are empty.
    EXPECT_EQ(written("{ip}|{scheme}|{user}|{pass}", {ListEntry::of("1.2.3.4:80")}), "1.2.3.4|||\n");
}

TEST(ListFormatTest, badTemplatesAreNamedInTheMessage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{host}:{port}", "unknown field '{host}'"},
        {"{IP}", "unknown field '{IP}'"},
        {"{}", "unknown field '{}'"},
        {"{ip", "'{' without '}'"},
        {"{ip}}", "'}' without '{'"},
        {"ip}", "'}' without '{'"},
        {"{ {ip}", "unknown field '{ {ip}'"},
        {"", "not ''"},
        {"CSV", "not 'CSV'"},
        {"{{ip}}", "not '{{ip}}'"},
    };
    for (const auto& [form, message] : cases) {
        try {
            ListFormat::parse(form);
            ADD_FAILURE() << form << " was taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << form << ": " << error.what();
        }
    }
}

TEST(ListFormatTest, namedForms)
{
    const std::vector<ListEntry> plain = {ListEntry::of("1.2.3.4:8080"), ListEntry::of("05.6.7.8:080")};
    EXPECT_EQ(written("url", plain), "1.2.3.4:8080\n05.6.7.8:080\n");
    EXPECT_EQ(written("proxychains", plain), "http 1.2.3.4 8080\nhttp 05.6.7.8 80\n");
    EXPECT_EQ(written("csv", plain), "ip,port,scheme,user,pass\r\n1.2.3.4,8080,,,\r\n05.6.7.8,080,,,\r\n");
    EXPECT_EQ(written("json", plain), "[\n{\"ip\":\"1.2.3.4\",\"port\":8080},\n{\"ip\":\"05.6.7.8\",\"port\":80}\n]\n");
    // An empty list is still a whole document.
    EXPECT_EQ(written("csv", {}), "ip,port,scheme,user,pass\r\n");
    EXPECT_EQ(written("json", {}), "[\n]\n");
    EXPECT_EQ(written("url", {}), "");
}

TEST(ListFormatTest, namedFormsQuoteWhatTheEntryCarries)
{
    const std::vector<ListEntry> login = {withLogin("1.2.3.4:1080", "SOCKS5", "a:b@c", "x,\"y\"\r\n")};
    EXPECT_EQ(written("url", login), "SOCKS5://a%3Ab%40c:x%2C%22y%22%0D%0A@1.2.3.4:1080\n");
    EXPECT_EQ(written("proxychains", {withLogin("1.2.3.4:1080", "SOCKS5", "me", "pw")}), "socks5 1.2.3.4 1080 me pw\n");
    EXPECT_EQ(written("csv", login), "ip,port,scheme,user,pass\r\n1.2.3.4,1080,SOCKS5,a:b@c,\"x,\"\"y\"\"\r\n\"\r\n");
    EXPECT_EQ(written("json", login),
              "[\n{\"ip\":\"1.2.3.4\",\"port\":1080,\"scheme\":\"SOCKS5\",\"user\":\"a:b@c\","
              "\"pass\":\"x,\\\"y\\\"\\u000d\\u000a\"}\n]\n");
    EXPECT_EQ(written("url", {withLogin("1.2.3.4:80", "", "u", "")}), "u@1.2.3.4:80\n");
}

TEST(PortSetTest, portsByValue)
{
    PortSet ports;
    ports.add("--port", "80,08080");
    ports.add("--port", "0,65535");
    for (const unsigned port : {0U, 80U, 8080U, 65535U}) {
        EXPECT_TRUE(ports.contains(port)) << port;
    }
    EXPECT_FALSE(ports.contains(8));
    EXPECT_FALSE(ports.contains(65536));
    for (const char* bad : {"", ",", "80,", ",80", "65536", "000080", "8o", "-1", "80 81"}) {
        EXPECT_THROW(ports.add("--port", bad), std::invalid_argument) << bad;
    }
}

std::vector<std::uint64_t> packed(const std::vector<std::string>& entries)
{
    std::vector<std::uint64_t> words;
    for (const std::string& entry : entries) {
        words.push_back(ProxyEntry::pack(entry).bits());
    }
    return words;
}

std::vector<std::string> kept(ListFilter& filter, const std::vector<std::string>& entries)
{
    std::vector<std::uint64_t> words = packed(entries);
    words.resize(filter.take(words.data(), words.size()));
    std::vector<std::string> out;
    for (const std::uint64_t word : words) {
        out.push_back(ProxyEntry::fromBits(word).text());
    }
    return out;
}

void exclude(ListFilter& filter, const std::vector<std::string>& entries)
{
    std::vector<ProxyEntry> list;
    for (const std::string& entry : entries) {
        list.push_back(ProxyEntry::pack(entry));
    }
    filter.exclude(list);
}

TEST(ListFilterTest, eachFilterCountsWhatItLeavesOut)
{
    ListFilter::Options options;
    options.dropReserved = true;
    options.ports.add("--port", "80,8080,3128");
    options.notPorts.add("--not-port", "3128");
    ListFilter filter(std::move(options));
    exclude(filter, {"5.5.5.5:80"});
    EXPECT_EQ(kept(filter,
                   {"1.1.1.1:80", "10.0.0.1:80", "1.1.1.1:81", "2.2.2.2:3128", "5.5.5.5:80", "05.5.5.5:80",
                    "012.0.0.1:8080", "3.3.3.3:0", "4.4.4.4:08080"}),
              (std::vector<std::string> {"1.1.1.1:80", "05.5.5.5:80", "4.4.4.4:08080"}));
    EXPECT_EQ(filter.summary(), "left out: 3 reserved (--drop-reserved), 1 by --port, 1 by --not-port, 1 by --exclude");

    ListFilter none({});
    EXPECT_FALSE(none.active());
    EXPECT_EQ(kept(none, {"1.1.1.1:80"}), (std::vector<std::string> {"1.1.1.1:80"}));
    EXPECT_EQ(none.summary(), std::nullopt);
}

TEST(ListFilterTest, normalizingMakesSpellingsOneBeforeTheFilters)
{
    ListFilter::Options options;
    options.normalize = true;
    options.dropReserved = true;
    ListFilter filter(std::move(options));
    // The list to leave out is rewritten as well.
    exclude(filter, {"006.6.6.6:06", "6.6.6.006:6"});
    EXPECT_EQ(kept(filter,
                   {"047.098.219.185:08080", "47.98.219.185:8080", "47.098.219.185:8080", "012.1.2.3:80", "6.6.6.6:6",
                    "10.1.2.3:80"}),
              (std::vector<std::string> {"47.98.219.185:8080", "12.1.2.3:80"}));
    // Repeats are not counted as left out.
    EXPECT_EQ(filter.summary(), "left out: 1 reserved (--drop-reserved), 1 by --exclude");
}

TEST(ListFilterTest, batchesLongerThanOneKeepTheirOrder)
{
    // Over three batches of the sets: a spelling's repeat in a later batch, and in the same one.
    std::vector<std::string> entries;
    std::vector<std::string> expected;
    std::vector<std::string> dead;
    for (unsigned i = 0; i < 10000; ++i) {
        const std::string entry = "1.2." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":80";
        entries.push_back(entry);
        entries.push_back(i % 2 == 0 ? "01.2." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":080"
                                     : "1.2.3.4:" + std::to_string(i % 7 + 1));
        if (i % 3 == 0) {
            dead.push_back(entry);
        } else {
            expected.push_back(entry);
        }
        if (i % 2 == 1 && i < 14) {
            expected.push_back("1.2.3.4:" + std::to_string(i % 7 + 1));
        }
    }
    ListFilter::Options options;
    options.normalize = true;
    ListFilter filter(std::move(options));
    exclude(filter, dead);
    EXPECT_EQ(kept(filter, entries), expected);
    EXPECT_EQ(filter.summary(), "left out: 3334 by --exclude");
}

// A batch reaches the console as its steps would one by one: the new entries, in order, to the
// list; with --keep, each with its form to keep's list, and none to the run's own.
TEST(ConsoleUiTest, batchesTakeTheNewEntriesOnce)
{
    const std::vector<std::uint64_t> entries {ProxyEntry::pack("1.1.1.1:1").bits(),
                                              ProxyEntry::pack("02.2.2.2:2").bits(),
                                              ProxyEntry::pack("3.3.3.3:3").bits()};
    const bool isNew[] {true, false, true};
    const std::size_t lineEnds[] {1, 3};
    const KeptForm forms[] {{Scheme::Socks5, "", ""}, {}, {Scheme::None, "user", "pass"}};
    const auto texts = [](const ResultStore& list) {
        std::vector<std::string> lines;
        char text[ProxyEntry::MaxLength];
        for (const ProxyEntry entry : list.entries()) {
            lines.emplace_back(text, entry.write(text));
        }
        return lines;
    };

    ProgressLine progress(false);
    EntrySink sink(true, progress);
    ConsoleUi ui(sink, progress, nullptr);
    ui.ShowBatch({.entries = entries.data(), .isNew = isNew, .count = 3, .lineEnds = lineEnds, .lines = 2});
    ui.AddResult("04.4.4.4:4");
    EXPECT_EQ(texts(sink.kept()), (std::vector<std::string> {"1.1.1.1:1", "3.3.3.3:3", "04.4.4.4:4"}));

    std::vector<std::string> told;
    KeepScanner keep([&](ProxyEntry entry, const KeptForm& form) {
        char text[ProxyEntry::MaxLength];
        told.push_back(std::string(schemeName(form.scheme)) + ' ' + std::string(form.user) + ' '
                       + std::string(text, entry.write(text)));
    });
    EntrySink keptSink(true, progress);
    ConsoleUi keptUi(keptSink, progress, nullptr);
    keptUi.keepForms(&keep);
    keptUi.ShowBatch({.entries = entries.data(), .isNew = isNew, .count = 3, .forms = forms});
    keptUi.ShowBatch({.entries = entries.data(), .isNew = isNew, .count = 3});
    EXPECT_EQ(told, (std::vector<std::string> {"socks5  1.1.1.1:1", " user 3.3.3.3:3"}));
    EXPECT_TRUE(keptSink.kept().entries().empty());
}

} // namespace
} // namespace talvento
