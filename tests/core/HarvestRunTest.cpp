#include "harvest/HarvestRun.h"

#include "harvest/KeptForm.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyRecognizer.h"
#include "harvest/ReadAhead.h"
#include "harvest/RunOwner.h"
#include "harvest/SourceFiles.h"
#include "harvest/StreamText.h"
#include "platform/SystemError.h"
#include "tests/common/ChainText.h"
#include "tests/common/TextForms.h"
#include "tests/core/ProcessId.h"
#include "ui/SystemTexts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace talvento;
namespace fs = std::filesystem;

namespace {

// More lines than a batch of dense text holds.
constexpr std::size_t BoxLines = 16384;

// Lines held as one text, each followed by a line feed: the way a box's text reaches a run.
class LinesText final : public BoxText
{
public:
    explicit LinesText(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            m_starts.push_back(m_text.size());
            m_text.append(line).push_back('\n');
        }
        m_starts.push_back(m_text.size());
    }

    std::size_t lineCount() const override { return m_starts.size() - 1; }
    std::size_t size() const override { return m_text.size(); }
    std::size_t lineStart(std::size_t line) const override { return m_starts[std::min(line, lineCount())]; }
    std::size_t nextLineStart(std::size_t offset) const override
    {
        return *std::lower_bound(m_starts.begin(), m_starts.end(), offset);
    }
    std::string_view read(std::size_t from, std::size_t to, std::string& /*buffer*/,
                          std::vector<std::size_t>& lineEnds) const override
    {
        for (auto start = std::upper_bound(m_starts.begin(), m_starts.end(), from);
             start != m_starts.end() && *start <= to; ++start) {
            lineEnds.push_back(*start - from);
        }
        return std::string_view(m_text).substr(from, to - from);
    }

private:
    std::string m_text;
    std::vector<std::size_t> m_starts;
};

// A window that answers from preset values and writes down every step, in order.
class RecordingUi : public HarvestUi
{
public:
    SourceMode source = SourceMode::Text;
    std::optional<std::string> folder;
    std::vector<std::string> memoTemp;
    std::vector<std::string> clipboardBox;
    std::string clipboard;
    std::vector<std::string> steps;
    std::size_t resultLines = 0;
    // Throws RunAborted from this step on, as a closed window does.
    std::size_t abortAfter = SIZE_MAX;
    // Runs before the folder scan.
    std::function<void()> onScanning;
    // Runs between the folder scan and the reading of the first file.
    std::function<void()> onProgressMax;
    // Runs at each file's progress step, once its first piece has been read.
    std::function<void()> onStepProgress;
    // How often the source or a folder was asked for.
    int asked = 0;

    void BeginRun() override { step("BeginRun"); }
    void ShowScanning() override
    {
        step("ShowScanning");
        if (onScanning) {
            onScanning();
        }
    }
    void SetProgressMax(std::size_t maximum) override
    {
        step("SetProgressMax " + std::to_string(maximum));
        if (onProgressMax) {
            onProgressMax();
        }
    }
    void StepProgress() override
    {
        step("StepProgress");
        if (onStepProgress) {
            onStepProgress();
        }
    }
    void ShowCurrentFile(std::string_view name) override { step("ShowCurrentFile " + std::string(name)); }
    void ShowParsingText() override { step("ShowParsingText"); }
    void PasteClipboard() override
    {
        step("PasteClipboard");
        clipboardBox.push_back(clipboard);
    }
    void AddResult(std::string_view entry) override
    {
        step("AddResult " + std::string(entry));
        ++resultLines;
    }
    void EnableStart() override { step("EnableStart"); }
    void FinishRun(std::size_t unreadFiles) override { step("FinishRun " + closingMessage(resultLines, unreadFiles)); }
    void ShowError(std::string_view message) override { step("ShowError " + std::string(message)); }
    void FileUnreadable(std::string_view path, std::error_code cause) override
    {
        step("FileUnreadable " + std::string(path));
        causes.push_back(cause);
    }
    // The causes told with FileUnreadable, in order.
    std::vector<std::error_code> causes;

    SourceMode selectedSource() override
    {
        ++asked;
        return source;
    }
    std::optional<std::string> pickFolder() override
    {
        ++asked;
        return folder;
    }
    // The box's text as one object until its lines change; onRead may change them.
    std::shared_ptr<const BoxText> readText(TextBox box) override
    {
        if (onRead) {
            onRead(++reads);
        }
        Held& held = box == TextBox::MemoTemp ? m_memoTempText : m_clipboardText;
        if (held.text == nullptr || held.lines != lines(box)) {
            held.lines = lines(box);
            held.text = std::make_shared<LinesText>(held.lines);
        }
        return held.text;
    }
    // Called at every read of a box's text with the number of the read, from 1.
    std::function<void(int)> onRead;
    int reads = 0;

private:
    void step(std::string text)
    {
        if (steps.size() >= abortAfter) {
            throw RunAborted();
        }
        steps.push_back(std::move(text));
    }
    std::vector<std::string>& lines(TextBox box) { return box == TextBox::MemoTemp ? memoTemp : clipboardBox; }

    struct Held
    {
        std::vector<std::string> lines;
        std::shared_ptr<const BoxText> text;
    };
    Held m_memoTempText;
    Held m_clipboardText;
};

std::vector<std::string> run(RecordingUi& ui, std::size_t threads = 0)
{
    ui.steps.clear();
    ui.reads = 0;
    HarvestRun harvest(ui);
    RunOptions options;
    options.threads = threads;
    harvest.setOptions(std::move(options));
    harvest.Execute();
    return ui.steps;
}

std::vector<std::string> runPaths(RecordingUi& ui, std::vector<std::string> paths)
{
    ui.steps.clear();
    ui.asked = 0;
    HarvestRun(ui, std::move(paths)).Execute();
    return ui.steps;
}

using Steps = std::vector<std::string>;

TEST(HarvestRun, TextRunStepsAfterEveryLineAndAddsOnlyNewEntries)
{
    RecordingUi ui;
    ui.memoTemp = {"10.0.0.1:8080", "again 10.0.0.1:8080 and 1.2.3.4:3128", "none"};
    EXPECT_EQ(run(ui),
              (Steps {"BeginRun", "SetProgressMax 3", "ShowParsingText", "AddResult 10.0.0.1:8080", "StepProgress",
                      "AddResult 1.2.3.4:3128", "StepProgress", "StepProgress", "EnableStart",
                      "FinishRun Parsed 2 proxies"}));
    // A second run starts with an empty found set and lists everything again.
    EXPECT_EQ(run(ui).back(), "FinishRun Parsed 4 proxies");
}

// A batch is the steps one at a time: the file it opens, each line's new entries, then its step,
// then the new entries that close no line; an entry seen before costs no step.
TEST(HarvestRun, BatchIsItsStepsInOrder)
{
    const std::vector<std::uint64_t> entries {
        ProxyEntry::pack("1.1.1.1:1").bits(), ProxyEntry::pack("2.2.2.2:2").bits(),
        ProxyEntry::pack("3.3.3.3:3").bits(), ProxyEntry::pack("4.4.4.4:4").bits(),
        ProxyEntry::pack("05.5.5.5:05").bits()};
    const bool isNew[] {true, false, true, true, true};
    struct Case
    {
        std::vector<std::size_t> lineEnds;
        Steps steps;
        std::optional<std::string_view> opensFile = std::nullopt;
        std::size_t count = 5;
    };
    const Case cases[] {
        {{}, {"AddResult 1.1.1.1:1", "AddResult 3.3.3.3:3", "AddResult 4.4.4.4:4", "AddResult 05.5.5.5:05"}},
        // A file's own steps come ahead of its entries, also when it brings none.
        {{},
         {"StepProgress", "ShowCurrentFile a.txt", "AddResult 1.1.1.1:1", "AddResult 3.3.3.3:3", "AddResult 4.4.4.4:4",
          "AddResult 05.5.5.5:05"},
         "a.txt"},
        {{}, {"StepProgress", "ShowCurrentFile b.txt"}, "b.txt", 0},
        {{2, 2, 3, 5},
         {"AddResult 1.1.1.1:1", "StepProgress", "StepProgress", "AddResult 3.3.3.3:3", "StepProgress",
          "AddResult 4.4.4.4:4", "AddResult 05.5.5.5:05", "StepProgress"}},
        // Entries after the last line's end: those that the end of a text settles.
        {{0, 1},
         {"StepProgress", "AddResult 1.1.1.1:1", "StepProgress", "AddResult 3.3.3.3:3", "AddResult 4.4.4.4:4",
          "AddResult 05.5.5.5:05"}},
    };
    for (const Case& c : cases) {
        RecordingUi ui;
        ui.ShowBatch({.opensFile = c.opensFile,
                      .entries = entries.data(),
                      .isNew = isNew,
                      .count = c.count,
                      .lineEnds = c.lineEnds.data(),
                      .lines = c.lineEnds.size()});
        EXPECT_EQ(ui.steps, c.steps);
    }
}

TEST(HarvestRun, TextRunReadsLongBoxesInBatchesAndLongLinesWhole)
{
    RecordingUi ui;
    ui.memoTemp.assign(BoxLines * 2 + 5, "x");
    ui.memoTemp.back() = std::string(5000, 'y') + "1.2.3.4:8080";
    const Steps steps = run(ui);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "StepProgress"), BoxLines * 2 + 5);
    EXPECT_EQ(steps[steps.size() - 4], "AddResult 1.2.3.4:8080");
}

// Entries of a batch are looked up together; the window must still see what one ParseLine after
// another gives: repeats within a line, a batch and across batches, leading zeros, invalid ones.
TEST(HarvestRun, TextRunGivesWhatParseLineGivesLineByLine)
{
    std::mt19937_64 random(11);
    const auto number = [&](unsigned limit, unsigned digits) {
        std::string text = std::to_string(random() % limit);
        return random() % 8 == 0 && text.size() < digits ? '0' + text : text;
    };
    RecordingUi ui;
    for (std::size_t line = 0; line < BoxLines + 700; ++line) {
        std::string text;
        for (std::size_t k = random() % 4; k > 0; --k) {
            text += number(random() % 4 == 0 ? 300 : 4, 3) + '.' + number(3, 3) + '.' + number(3, 3) + '.'
                + number(260, 3) + ':' + number(random() % 9 == 0 ? 70000 : 90, 5) + (random() % 2 ? " " : "x");
        }
        ui.memoTemp.push_back(text);
    }
    Steps expected {"BeginRun", "SetProgressMax " + std::to_string(ui.memoTemp.size()), "ShowParsingText"};
    ProxyRecognizer recognizer;
    for (const std::string& line : ui.memoTemp) {
        recognizer.ParseLine(line, [&](std::string_view entry, bool isNew) {
            if (isNew) {
                expected.push_back("AddResult " + std::string(entry));
            }
        });
        expected.push_back("StepProgress");
    }
    const std::size_t listed = recognizer.found().size();
    ASSERT_GT(listed, 1000U);
    expected.push_back("EnableStart");
    expected.push_back("FinishRun " + closingMessage(listed, 0));
    // With a helper scanning ahead, and without.
    EXPECT_EQ(run(ui, 2), expected);
    ui.resultLines = 0;
    EXPECT_EQ(run(ui, 1), expected);
}

// Edits made while a run goes on count for the lines that are not yet read and for how many lines
// the run reads; the batches a helper scanned ahead of the old text are dropped.
TEST(HarvestRun, TextRunReadsTheBoxAsItIsAfterEachBatch)
{
    // Lines of 1 KiB with their breaks: a batch holds this many of them.
    constexpr std::size_t Batch = HarvestRun::BatchUnits / 1024;
    const auto line = [](std::string text) { return text.append(1023 - text.size(), 'x'); };
    struct Case
    {
        const char* name;
        std::function<void(std::vector<std::string>&)> edit;
        Steps added;
        std::size_t lines;
    };
    const Case cases[] = {
        {"a line read and one not yet read change",
         [&](std::vector<std::string>& lines) {
             lines[0] = line("9.9.9.9:9");
             lines[Batch + 1] = line("1.1.1.1:1");
         },
         {"AddResult 5.5.5.5:5", "AddResult 1.1.1.1:1", "AddResult 6.6.6.6:6"},
         2 * Batch + 8},
        {"lines before the next one come and go",
         [&](std::vector<std::string>& lines) {
             lines.erase(lines.begin() + 10, lines.begin() + 12);
             lines.insert(lines.begin(), line("2.2.2.2:2"));
         },
         {"AddResult 5.5.5.5:5", "AddResult 6.6.6.6:6"},
         2 * Batch + 7},
        {"lines are appended",
         [&](std::vector<std::string>& lines) { lines.insert(lines.end(), Batch, line("3.3.3.3:3")); },
         {"AddResult 5.5.5.5:5", "AddResult 6.6.6.6:6", "AddResult 3.3.3.3:3"},
         3 * Batch + 8},
        {"the box shrinks below the line reached",
         [](std::vector<std::string>& lines) { lines.resize(5); },
         {"AddResult 5.5.5.5:5"},
         Batch},
    };
    for (const Case& c : cases) {
        for (const std::size_t threads : {std::size_t {1}, std::size_t {2}}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            RecordingUi ui;
            ui.memoTemp.assign(2 * Batch + 8, line(""));
            ui.memoTemp[Batch - 1] = line("5.5.5.5:5");
            ui.memoTemp[Batch + 2] = line("6.6.6.6:6");
            ui.onRead = [&](int read) {
                // The first read starts the run; the second comes after the first batch.
                if (read == 2) {
                    c.edit(ui.memoTemp);
                }
            };
            const Steps steps = run(ui, threads);
            Steps added;
            std::copy_if(steps.begin(), steps.end(), std::back_inserter(added),
                         [](const std::string& step) { return step.starts_with("AddResult"); });
            EXPECT_EQ(added, c.added);
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "StepProgress"), c.lines);
            EXPECT_EQ(steps[1], "SetProgressMax " + std::to_string(2 * Batch + 8));
        }
    }
}

TEST(HarvestRun, EmptyTextBoxGoesStraightToTheFullEnd)
{
    RecordingUi ui;
    EXPECT_EQ(run(ui), (Steps {"BeginRun", "EnableStart", "FinishRun Parsed 0 proxies"}));
    ui.memoTemp = {""};
    EXPECT_EQ(run(ui),
              (Steps {"BeginRun", "SetProgressMax 1", "ShowParsingText", "StepProgress", "EnableStart",
                      "FinishRun Parsed 0 proxies"}));
}

TEST(HarvestRun, ClipboardRunPastesThenScansTheWholeBox)
{
    RecordingUi ui;
    ui.source = SourceMode::Clipboard;
    ui.clipboard = "1.2.3.4:80";
    EXPECT_EQ(run(ui),
              (Steps {"BeginRun", "PasteClipboard", "SetProgressMax 1", "ShowParsingText", "AddResult 1.2.3.4:80",
                      "StepProgress", "EnableStart", "FinishRun Parsed 1 proxies"}));
    ui.clipboard = "5.6.7.8:81";
    EXPECT_EQ(
        run(ui),
        (Steps {"BeginRun", "PasteClipboard", "SetProgressMax 2", "ShowParsingText", "AddResult 1.2.3.4:80",
                "StepProgress", "AddResult 5.6.7.8:81", "StepProgress", "EnableStart", "FinishRun Parsed 3 proxies"}));
}

// A folder tree made by the test, removed afterwards.
class FolderRun : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("talvento-run-" + std::to_string(talvento::test::processId()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        m_ui.source = SourceMode::Folder;
        m_ui.folder = m_root.string();
    }
    void TearDown() override { fs::remove_all(m_root); }
    void write(const std::string& name, const std::string& bytes)
    {
        fs::create_directories((m_root / name).parent_path());
        std::ofstream(m_root / name, std::ios::binary) << bytes;
    }
    // The steps of one run over the folder with this many threads, stopped after abortAfter steps.
    Steps runWith(std::size_t threads, std::size_t abortAfter = SIZE_MAX)
    {
        m_ui.steps.clear();
        m_ui.resultLines = 0;
        m_ui.abortAfter = abortAfter;
        HarvestRun run(m_ui);
        RunOptions options = m_options;
        options.threads = threads;
        run.setOptions(std::move(options));
        run.Execute();
        return m_ui.steps;
    }

    fs::path m_root;
    RecordingUi m_ui;
    // Chunks and their seams for the runs of runWith.
    RunOptions m_options;
};

TEST_F(FolderRun, StepsOncePerFileBeforeItsEntries)
{
    write("a.txt", "1.1.1.1:1\n2.2.2.2:2\n");
    write("sub/b.csv", "2.2.2.2:2;3.3.3.3:3");
    write("c.htm", "nothing here at all");
    EXPECT_EQ(
        run(m_ui),
        (Steps {"BeginRun", "ShowScanning", "SetProgressMax 3", "StepProgress", "ShowCurrentFile a.txt",
                "AddResult 1.1.1.1:1", "AddResult 2.2.2.2:2", "StepProgress", "ShowCurrentFile c.htm", "StepProgress",
                "ShowCurrentFile b.csv", "AddResult 3.3.3.3:3", "EnableStart", "FinishRun Parsed 3 proxies"}));
}

TEST_F(FolderRun, EarlyEndsOnlyEnableStart)
{
    m_ui.folder.reset();
    EXPECT_EQ(run(m_ui), (Steps {"BeginRun", "EnableStart"}));
    m_ui.folder = m_root.string();
    write("short.txt", "1.1.1.1:1");
    EXPECT_EQ(run(m_ui), (Steps {"BeginRun", "ShowScanning", "EnableStart"}));
}

TEST_F(FolderRun, FileGoneAfterTheScanIsSkippedAndCounted)
{
    write("a.txt", "1.1.1.1:1 and more");
    write("b.txt", "2.2.2.2:2 and more");
    write("c.txt", "3.3.3.3:3 and more");
    m_ui.onProgressMax = [&] {
        fs::remove(m_root / "a.txt");
        fs::remove(m_root / "c.txt");
    };
    const Steps steps = run(m_ui);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "StepProgress"), 3);
    EXPECT_EQ(steps.back(), "FinishRun Parsed 1 proxies\n2 files could not be read");
    // Each is told after its own steps, before the next file's.
    const auto told = std::find(steps.begin(), steps.end(), "FileUnreadable " + (m_root / "a.txt").string());
    ASSERT_NE(told, steps.end());
    EXPECT_EQ(*(told - 1), "ShowCurrentFile a.txt");
    EXPECT_EQ(steps[steps.size() - 3], "FileUnreadable " + (m_root / "c.txt").string());
}

TEST_F(FolderRun, GivenPathsAreTakenInOrderWithoutAskingForTheSource)
{
    // Were the source asked for, this would be a text run.
    m_ui.source = SourceMode::Text;
    m_ui.memoTemp = {"9.9.9.9:9"};
    write("tiny.dat", "1.1.1.1:1");
    write("tree/b.txt", "2.2.2.2:2 and 1.1.1.1:1");
    write("tree/.hidden.txt", "3.3.3.3:3 and more");
    write("tree/a.csv", "4.4.4.4:4 and more");
    write("tree/small.txt", "5.5.5.5:5");
    write("tree/skip.log", "6.6.6.6:6 and more");
    const std::string missing = (m_root / "missing.txt").string();
#ifdef _WIN32
    // A device named alone in place of a pipe, which Windows does not make.
    const std::string fifo = "nul";
    const std::string fifoName = "nul";
#else
    const std::string fifo = (m_root / "pipe.txt").string();
    const std::string fifoName = "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
    EXPECT_EQ(runPaths(m_ui, {(m_root / "tree").string(), missing, (m_root / "tiny.dat").string(), fifo}),
              (Steps {"BeginRun",
                      "ShowScanning",
                      "SetProgressMax 5",
                      "StepProgress",
                      "ShowCurrentFile a.csv",
                      "AddResult 4.4.4.4:4",
                      "StepProgress",
                      "ShowCurrentFile b.txt",
                      "AddResult 2.2.2.2:2",
                      "AddResult 1.1.1.1:1",
                      "StepProgress",
                      "ShowCurrentFile missing.txt",
                      "FileUnreadable " + missing,
                      "StepProgress",
                      "ShowCurrentFile tiny.dat",
                      "StepProgress",
                      "ShowCurrentFile " + fifoName,
                      "FileUnreadable " + fifo,
                      "EnableStart",
                      "FinishRun Parsed 3 proxies\n2 files could not be read"}));
    EXPECT_EQ(m_ui.asked, 0);
    // Each with the cause that the open itself met.
    ASSERT_EQ(m_ui.causes.size(), 2u);
    EXPECT_EQ(m_ui.causes[0], std::errc::no_such_file_or_directory);
    EXPECT_EQ(m_ui.causes[1], platform::PlatformError::NotADiskFile);
}

TEST_F(FolderRun, GivenPathsWithNoSourceEndWithTheClosingMessage)
{
    write("tree/short.txt", "1.1.1.1:1");
    const Steps closed {"BeginRun", "ShowScanning", "EnableStart", "FinishRun Parsed 0 proxies"};
    EXPECT_EQ(runPaths(m_ui, {(m_root / "tree").string()}), closed);
    EXPECT_EQ(runPaths(m_ui, {}), closed);
    EXPECT_EQ(m_ui.asked, 0);
}

// A pipe named like a source, which a run skips unread; Windows makes none.
void makePipe([[maybe_unused]] const fs::path& path)
{
#ifndef _WIN32
    ::mkfifo(path.c_str(), 0600);
#endif
}

// Random trees: files of every size (some span many read pieces), entries repeated within and
// across files, names that are no sources, files too short, and pipes that cannot be read.
class RandomTree
{
public:
    explicit RandomTree(unsigned seed)
        : m_random(seed)
    {
    }

    void make(const fs::path& root)
    {
        const unsigned files = below(40);
        for (unsigned i = 0; i < files; ++i) {
            fs::path path = root;
            for (unsigned depth = below(3); depth > 0; --depth) {
                path /= std::string("d").append(std::to_string(below(3)));
            }
            fs::create_directories(path);
            static constexpr const char* Names[] = {".txt", ".csv", ".HTM", ".log", ".html"};
            path /= std::string("f").append(std::to_string(i)).append(Names[below(5)]);
            if (below(20) == 0) {
                makePipe(path);
                continue;
            }
            std::ofstream(path, std::ios::binary) << text();
        }
    }

private:
    unsigned below(unsigned bound) { return static_cast<unsigned>(m_random() % bound); }

    std::string text()
    {
        std::string out;
        const std::size_t size = below(10) == 0 ? (std::size_t {1} << 19) * (1 + below(3)) + below(1000) : below(3000);
        while (out.size() < size) {
            switch (below(4)) {
            case 0:
                out.append(std::to_string(below(3))).append(".").append(std::to_string(below(300)));
                out.append(".0.").append(std::to_string(below(4))).append(":").append(std::to_string(below(70000)));
                break;
            case 1:
                out.append("0").append(std::to_string(below(9))).append(".1.1.1:80");
                break;
            case 2:
                out += "12:30:45 a.b.c:d ";
                break;
            default:
                out += below(2) == 0 ? "\r\n" : " x ";
            }
        }
        return out;
    }

    std::mt19937 m_random;
};

TEST_F(FolderRun, HelperThreadsChangeNothingTheWindowSees)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        RandomTree(seed).make(m_root);
        const Steps sequential = runWith(1, SIZE_MAX);
        for (const std::size_t threads : {2U, 3U, 5U}) {
            EXPECT_EQ(runWith(threads, SIZE_MAX), sequential) << "seed " << seed << ", threads " << threads;
        }
        // A window closed mid-run: the run stops at the same step, its helpers stopped and joined.
        const std::size_t abortAfter = sequential.size() / (1 + seed % 3);
        EXPECT_EQ(runWith(2, abortAfter),
                  Steps(sequential.begin(), sequential.begin() + static_cast<std::ptrdiff_t>(abortAfter)))
            << "seed " << seed;
    }
}

TEST_F(FolderRun, BigFilesReadInChunksGiveWhatOneReadGives)
{
    // Chunks shorter than a match, shorter and longer than the head a chunk keeps, and longer
    // than a read.
    static constexpr std::size_t ChunkSizes[] = {7, 61, 900, 5000, SourceReader::PieceSize + 13};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        const std::size_t chunkSize = ChunkSizes[seed % std::size(ChunkSizes)];
        const unsigned files = 1 + static_cast<unsigned>(random() % 3);
        for (unsigned i = 0; i < files; ++i) {
            const std::size_t size = chunkSize > 10000 ? 3 * chunkSize + random() % 5000 : random() % 60000;
            std::string name = std::to_string(i);
            name += ".txt";
            write(name, chainText(random, size, seed % 2 == 0));
        }
        m_options.splitMin = SIZE_MAX;
        const Steps sequential = runWith(1);
        m_options.splitMin = 11;
        m_options.chunkSize = chunkSize;
        for (const std::size_t threads : {2U, 3U}) {
            EXPECT_EQ(runWith(threads), sequential) << "seed " << seed << ", threads " << threads;
        }
        m_options.splitMin = SIZE_MAX;
    }
}

TEST_F(FolderRun, BigFileThatShrinksOrGrowsBetweenItsChunksGivesOnlyItsText)
{
    constexpr std::size_t Chunk = std::size_t {1} << 20;
    // Larger than the worker reads whole itself, so the helpers split it: five chunks, an entry
    // in every line.
    std::string text;
    for (unsigned i = 0; text.size() < ReadAhead::WorkerFileMax + Chunk + Chunk / 2; ++i) {
        text += "<tr><td>10." + std::to_string(i >> 16) + '.' + std::to_string(i >> 8 & 255) + '.'
            + std::to_string(i & 255) + ':' + std::to_string(8000 + i % 1000) + "</td><td>elite</td></tr>\n";
    }
    const std::string path = (m_root / "big.txt").string();
    // Cut inside the port of an entry in the third chunk, past the first piece of a sequential
    // read: what the file then holds ends in a shorter port, which is what must come out.
    const std::size_t cut = text.find(":8", 2 * Chunk + Chunk / 2) + 3;
    const std::string grown = text + "1.2.3.4:5\n" + text.substr(0, 1000) + "\n5.6.7.8:9";

    const auto expected = [&](const std::string& final) {
        Steps steps {"BeginRun", "ShowScanning", "SetProgressMax 1", "StepProgress", "ShowCurrentFile big.txt"};
        ProxyRecognizer recognizer;
        recognizer.ParseLine(final, [&](std::string_view entry, bool isNew) {
            if (isNew) {
                steps.push_back("AddResult " + std::string(entry));
            }
        });
        steps.push_back("EnableStart");
        steps.push_back("FinishRun Parsed " + std::to_string(steps.size() - 6) + " proxies");
        return steps;
    };
#ifdef _WIN32
    // Windows lets no other program write a file while the run reads it: each change is refused,
    // and the run gives the text as it was.
    const auto shrink = [&] {
        std::error_code error;
        fs::resize_file(path, cut, error);
        EXPECT_TRUE(error);
    };
    const auto grow = [&] { EXPECT_FALSE(std::ofstream(path, std::ios::app | std::ios::binary).is_open()); };
    const std::string shrunk = text;
    const std::string& longer = text;
#else
    const auto shrink = [&] { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0); };
    const auto grow = [&] { std::ofstream(path, std::ios::app | std::ios::binary) << grown.substr(text.size()); };
    const std::string shrunk = text.substr(0, cut);
    const std::string& longer = grown;
#endif
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::string final;
        // The chunk before whose reading the file changes: the one that now holds its end. The
        // chunks after it have been read before, from the old text, and must come to nothing.
        std::size_t chunk;
    };
    constexpr std::size_t Chunks = 5;
    const Case cases[] = {{"shrinks", shrink, shrunk, 2}, {"grows", grow, longer, Chunks - 1}};
    for (const Case& c : cases) {
        write("big.txt", text);
        m_options.splitMin = SIZE_MAX;
        m_ui.onStepProgress = c.change;
        const Steps sequential = runWith(1);
        m_ui.onStepProgress = nullptr;
        EXPECT_EQ(sequential, expected(c.final)) << c.name;

        m_options.splitMin = 11;
        m_options.chunkSize = Chunk;
        for (const std::size_t threads : {2U, 3U}) {
            write("big.txt", text);
            std::mutex mutex;
            std::condition_variable laterRead;
            std::size_t readAfter = 0;
            bool changed = false;
            m_options.afterChunk = [&](std::size_t chunk, std::size_t) {
                const std::lock_guard lock(mutex);
                readAfter += chunk > c.chunk ? 1 : 0;
                laterRead.notify_all();
            };
            m_options.beforeChunk = [&](std::size_t chunk, std::size_t chunks) {
                EXPECT_EQ(chunks, Chunks);
                std::unique_lock lock(mutex);
                if (chunk == c.chunk && !changed) {
                    // The other threads take the later chunks meanwhile.
                    EXPECT_TRUE(laterRead.wait_for(lock, std::chrono::seconds(20),
                                                   [&] { return readAfter == Chunks - 1 - c.chunk; }))
                        << c.name << ", threads " << threads;
                    changed = true;
                    c.change();
                }
            };
            EXPECT_EQ(runWith(threads), sequential) << c.name << ", threads " << threads;
            EXPECT_TRUE(changed) << c.name;
            m_options.beforeChunk = nullptr;
            m_options.afterChunk = nullptr;
        }
    }
}

TEST_F(FolderRun, AStopEndsTheRunAndItsHelpersWherever)
{
    // Many entries in many files, and one file read in chunks, each entry new: a run that ran on
    // would find 300,000.
    const auto entries = [](int first, unsigned count) {
        std::string text;
        for (unsigned i = 0; i < count; ++i) {
            text += std::to_string(first) + '.' + std::to_string(i >> 16) + '.' + std::to_string(i >> 8 & 255) + '.'
                + std::to_string(i & 255) + ":80\n";
        }
        return text;
    };
    for (int folder = 0; folder < 3; ++folder) {
        for (int file = 0; file < 4; ++file) {
            write("f" + std::to_string(folder) + "/" + std::to_string(file) + ".txt",
                  entries(folder * 4 + file, 20000));
        }
    }
    write("big.txt", entries(99, 60000));
    m_options.splitMin = 11;
    m_options.chunkSize = 4096;

    struct Case
    {
        const char* name;
        std::size_t threads;
        // Where the stop is asked for.
        std::function<void(std::stop_source&)> arm;
    };
    const auto inChunks = [&](std::stop_source& source) {
        m_options.beforeChunk = [&source](std::size_t chunk, std::size_t) {
            if (chunk == 3) {
                source.request_stop();
            }
        };
    };
    const Case cases[] = {
        {"while listing", 3, [&](std::stop_source& source) { m_ui.onScanning = [&] { source.request_stop(); }; }},
        {"between pieces, no helpers", 1,
         [&](std::stop_source& source) { m_ui.onStepProgress = [&] { source.request_stop(); }; }},
        {"between pieces, helpers", 3,
         [&](std::stop_source& source) { m_ui.onStepProgress = [&] { source.request_stop(); }; }},
        {"inside a file read in chunks", 3, inChunks},
    };
    for (const Case& c : cases) {
        std::stop_source source;
        m_options.stop = source.get_token();
        c.arm(source);
        const Steps steps = runWith(c.threads);
        m_ui.onScanning = nullptr;
        m_ui.onStepProgress = nullptr;
        m_options.beforeChunk = nullptr;
        // Quietly, with no end of the run and only part of what it would have found.
        EXPECT_TRUE(std::none_of(steps.begin(), steps.end(), [](const std::string& step) {
            return step.starts_with("FinishRun") || step.starts_with("EnableStart") || step.starts_with("ShowError");
        })) << c.name;
        EXPECT_LT(std::count_if(steps.begin(), steps.end(),
                                [](const std::string& step) { return step.starts_with("AddResult"); }),
                  100000)
            << c.name;
        EXPECT_EQ(RunOwner::program().threads(), 0u) << c.name;
    }
}

TEST(HarvestRun, AStopEndsATextRun)
{
    RecordingUi ui;
    for (unsigned i = 0; i < 200000; ++i) {
        ui.memoTemp.push_back("10." + std::to_string(i >> 16) + '.' + std::to_string(i >> 8 & 255) + '.'
                              + std::to_string(i & 255) + ":80");
    }
    std::stop_source source;
    // Asked for again after the first batch: the run stops there.
    ui.onRead = [&](int reads) {
        if (reads == 2) {
            source.request_stop();
        }
    };
    HarvestRun harvest(ui);
    RunOptions options;
    options.stop = source.get_token();
    harvest.setOptions(std::move(options));
    harvest.Execute();
    EXPECT_NE(ui.steps.back().substr(0, 9), "FinishRun");
    EXPECT_LT(ui.resultLines, ui.memoTemp.size());
    EXPECT_EQ(RunOwner::program().threads(), 0u);
}

// A box whose text cannot be read past its first batch: the failure comes to the worker when it
// reaches that batch, after everything before it, whichever thread met it.
TEST(HarvestRun, AFailedBatchEndsATextRunAfterTheBatchesBeforeIt)
{
    class FailingText final : public BoxText
    {
    public:
        explicit FailingText(std::shared_ptr<const BoxText> text)
            : m_text(std::move(text))
        {
        }
        std::size_t lineCount() const override { return m_text->lineCount(); }
        std::size_t size() const override { return m_text->size(); }
        std::size_t lineStart(std::size_t line) const override { return m_text->lineStart(line); }
        std::size_t nextLineStart(std::size_t offset) const override { return m_text->nextLineStart(offset); }
        std::string_view read(std::size_t from, std::size_t to, std::string& buffer,
                              std::vector<std::size_t>& lineEnds) const override
        {
            if (from > 0) {
                throw std::runtime_error("the box is gone");
            }
            return m_text->read(from, to, buffer, lineEnds);
        }

    private:
        std::shared_ptr<const BoxText> m_text;
    };
    class FailingUi final : public RecordingUi
    {
    public:
        std::shared_ptr<const BoxText> readText(TextBox box) override
        {
            std::shared_ptr<const BoxText> text = RecordingUi::readText(box);
            if (text != m_last) {
                m_last = text;
                m_failing = std::make_shared<FailingText>(text);
            }
            return m_failing;
        }

    private:
        std::shared_ptr<const BoxText> m_last;
        std::shared_ptr<const BoxText> m_failing;
    };
    FailingUi ui;
    // Three batches and more.
    for (std::size_t i = 0; i < 3 * HarvestRun::BatchUnits / 12; ++i) {
        ui.memoTemp.push_back("10." + std::to_string(i >> 16) + '.' + std::to_string(i >> 8 & 255) + '.'
                              + std::to_string(i & 255) + ":80");
    }
    const Steps alone = run(ui, 1);
    ASSERT_GE(alone.size(), 2u);
    EXPECT_EQ(alone[alone.size() - 2], "EnableStart");
    EXPECT_EQ(alone.back(), "ShowError the box is gone");
    EXPECT_GT(ui.resultLines, 0u);
    EXPECT_LT(ui.resultLines, ui.memoTemp.size() / 2);
    for (int repeat = 0; repeat < 5; ++repeat) {
        EXPECT_EQ(run(ui, 2), alone) << "repeat " << repeat;
    }
    EXPECT_EQ(RunOwner::program().threads(), 0u);
}

// A stream as the command line's box: its stretches read as a pipe gives them, a few bytes at a
// time, the next stretch once the run has taken every line of the last (a step each).
class StreamUi final : public RecordingUi
{
public:
    StreamUi(std::string text, std::size_t stretch)
        : m_text(std::move(text))
        , m_stream(
              [this](char* into, std::size_t size) -> platform::Result<std::size_t> {
                  const std::size_t count = std::min({size, std::size_t {3}, m_text.size() - m_at});
                  std::copy_n(m_text.data() + m_at, count, into);
                  m_at += count;
                  return count;
              },
              stretch)
    {
    }

    void StepProgress() override
    {
        ++m_taken;
        RecordingUi::StepProgress();
    }
    std::shared_ptr<const BoxText> readText(TextBox /*box*/) override
    {
        if (m_box == nullptr || m_taken == m_box->lineCount()) {
            if (std::shared_ptr<const StreamText> more = m_stream.next()) {
                m_box = std::move(more);
            }
        }
        return m_box;
    }

private:
    std::string m_text;
    std::size_t m_at = 0;
    StreamLines m_stream;
    std::shared_ptr<const StreamText> m_box;
    std::size_t m_taken = 0;
};

Steps runText(RecordingUi& ui, std::size_t threads, bool pairs, KeepScanner* keep = nullptr)
{
    ui.steps.clear();
    HarvestRun harvest(ui);
    RunOptions options;
    options.threads = threads;
    options.pairs = pairs;
    options.keep = keep;
    harvest.setOptions(std::move(options));
    harvest.Execute();
    // A stream's count of lines is those of its first stretch.
    EXPECT_EQ(ui.steps.at(1).substr(0, 15), "SetProgressMax ");
    ui.steps.erase(ui.steps.begin() + 1);
    return ui.steps;
}

// Lines with repeats within and across lines, CR, LF and CR LF breaks, pairs in a table and in CSV
// fields over several lines, logins and schemes for keep, and no break after the last line.
std::string streamText()
{
    std::mt19937_64 random(26);
    const char* const breaks[] = {"\n", "\r", "\r\n", "\n\r"};
    std::string text;
    for (int line = 0; line < 400; ++line) {
        switch (random() % 6) {
        case 0:
            text += "<table><tr><td>10.0.1." + std::to_string(line % 256) + "</td><td>8080</td></tr>";
            break;
        case 1:
            text += "ip,port";
            text += breaks[random() % 4];
            text += "10.0.2." + std::to_string(random() % 256) + "," + std::to_string(random() % 9000);
            break;
        case 2:
            text += "socks5://u" + std::to_string(line) + ":p@10.0.3." + std::to_string(random() % 20) + ":1080";
            break;
        case 3:
            text += "1.2.3." + std::to_string(random() % 40) + ":" + std::to_string(random() % 70000) + " 1.2.3.4:80";
            break;
        case 4:
            break;
        default:
            text += std::string(random() % 50, 'x') + "9.9.9.9:99:user:pass";
            break;
        }
        text += breaks[random() % 4];
    }
    return text + "4.3.2.1:3128";
}

// A stream runs as its lines in one box: the same steps, whatever its stretches and the run's
// threads, pairs settled across stretches as within one.
TEST(HarvestRun, AStreamRunsAsItsLinesInOneBox)
{
    const std::string text = streamText();
    std::size_t plain = 0;
    for (const bool pairs : {false, true}) {
        RecordingUi box;
        box.memoTemp = test::splitLines(text);
        const Steps expected = runText(box, 1, pairs);
        // The pairs are some of the entries.
        EXPECT_GT(box.resultLines, pairs ? plain + 50 : 50u);
        plain = box.resultLines;
        for (const std::size_t stretch : {1, 40, 1 << 18}) {
            for (const std::size_t threads : {1, 2}) {
                SCOPED_TRACE(testing::Message()
                             << "pairs " << pairs << " stretch " << stretch << " threads " << threads);
                StreamUi ui(text, stretch);
                EXPECT_EQ(runText(ui, threads, pairs), expected);
            }
        }
    }
}

// With keep, a stream's lines, each followed by a line feed, go through keep whole and in order,
// which finds the entries instead of the run, with pairs if asked.
TEST(HarvestRun, AStreamWithKeepGivesKeepItsLines)
{
    const std::string text = streamText();
    std::string lines;
    for (const std::string& line : test::splitLines(text)) {
        lines += line + '\n';
    }
    for (const bool pairs : {false, true}) {
        std::vector<std::string> found;
        KeepScanner keep(
            [&](ProxyEntry entry, const KeptForm& form) {
                found.push_back(entry.text() + ' ' + std::to_string(static_cast<int>(form.scheme)) + ' '
                                + std::string(form.user) + ':' + std::string(form.pass));
            },
            pairs);
        keep.feed(lines);
        keep.finish();
        const std::vector<std::string> expected = std::exchange(found, {});
        ASSERT_GT(expected.size(), 100u);
        for (const std::size_t stretch : {1, 40, 1 << 18}) {
            SCOPED_TRACE(testing::Message() << "pairs " << pairs << " stretch " << stretch);
            StreamUi ui(text, stretch);
            const Steps steps = runText(ui, 2, pairs, &keep);
            EXPECT_EQ(std::exchange(found, {}), expected);
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "StepProgress"), test::splitLines(text).size());
            EXPECT_EQ(ui.resultLines, 0u);
            EXPECT_EQ(steps.back(), "FinishRun Parsed 0 proxies");
        }
    }
}

TEST(RunOwner, StopsTheRunsStartedSoFarAndWaitsForTheirThreads)
{
    RunOwner owner;
    const std::stop_token before = owner.token();
    std::thread thread;
    {
        // A run's thread that ends a moment after its stop is asked for.
        std::promise<void> enrolled;
        thread = std::thread([&owner, &enrolled, before] {
            const RunOwner::Enrolment enrolment(owner);
            enrolled.set_value();
            while (!before.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        enrolled.get_future().wait();
    }
    EXPECT_EQ(owner.threads(), 1u);
    EXPECT_TRUE(owner.stop(std::chrono::seconds(10)));
    EXPECT_EQ(owner.threads(), 0u);
    EXPECT_TRUE(before.stop_requested());
    EXPECT_FALSE(owner.token().stop_requested());
    thread.join();

    // One that does not end in time is left behind.
    std::atomic<bool> release {false};
    {
        std::promise<void> enrolled;
        thread = std::thread([&] {
            const RunOwner::Enrolment enrolment(owner);
            enrolled.set_value();
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        enrolled.get_future().wait();
    }
    EXPECT_FALSE(owner.stop(std::chrono::milliseconds(20)));
    release = true;
    thread.join();
    EXPECT_EQ(owner.threads(), 0u);
}

TEST(HarvestRun, ClosedWindowEndsTheRunQuietly)
{
    for (std::size_t at = 0; at < 6; ++at) {
        RecordingUi ui;
        ui.memoTemp = {"1.1.1.1:1", "2.2.2.2:2"};
        ui.abortAfter = at;
        EXPECT_EQ(run(ui).size(), at);
    }
}

TEST(HarvestRun, ClosingMessage)
{
    EXPECT_EQ(closingMessage(1, 0), "Parsed 1 proxies");
    EXPECT_EQ(closingMessage(0, 1), "Parsed 0 proxies\n1 file could not be read");
    EXPECT_EQ(closingMessage(12, 3), "Parsed 12 proxies\n3 files could not be read");
}

} // namespace
