// window-bench: what the user waits for in the real window, each row beside the engine alone
// (`harvest-files --count`, the same engine in one process, on the same input, in the same run):
// Folder, Text and Clipboard runs timed from the click on "Start" to the closing message, with the
// longest gaps of the window's event loop meanwhile; a paste of the text into the Text box; the
// four result buttons on a big list; the result store's bytes and the process's peak memory.
//
// Usage: window-bench [--reps N] [--scale F] [--only ROWS] [--harvest-files PATH] [--keep DIR]
//                     [--text-file PATH] [--write-text PATH]
// ROWS is a comma list of folder, text, clipboard, paste, list (default: folder,text,list).
// --scale shrinks every input (0.1: a tenth), for profiling; --keep writes the tree to DIR, which
// must be empty or hold an earlier tree, and reuses it next time. --write-text writes the text
// source to PATH and ends; clipboard and paste read it from --text-file, so that the text never
// counts in this process's memory: they need a real X server whose clipboard another client
// (xclip) owns, and a process of their own each, for the peak memory of a fresh start.

#include "bench/Corpus.h"
#include "bench/ProcStatus.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyRecognizer.h"
#include "tests/ui/Controls.h"
#include "ui/ResultView.h"
#include "ui/TFMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace talvento;

#ifdef TALVENTO_HARVEST_FILES
constexpr const char* BuiltHarvestFiles = TALVENTO_HARVEST_FILES;
#else
constexpr const char* BuiltHarvestFiles = "";
#endif

struct Options
{
    int reps = 3;
    double scale = 1.0;
    bool text = true;
    bool folder = true;
    bool clipboard = false;
    bool paste = false;
    bool list = true;
    QString harvestFiles = QString::fromUtf8(BuiltHarvestFiles);
    QString keep;
    QString textFile;
    QString writeText;
};

std::size_t scaled(std::size_t full, double scale)
{
    return std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(full) * scale));
}

bool writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// A tree of `files` source files in two levels of folders, sizes spread evenly around the mean.
// Returns the number of distinct addresses in it.
std::size_t makeTree(const QString& root, std::size_t files, std::size_t totalBytes, std::size_t addresses)
{
    static constexpr const char* Extensions[] = {".txt", ".html", ".csv"};
    const std::size_t mean = totalBytes / files;
    // About 125 bytes a line: spread the new addresses over all lines.
    LogLineMaker maker(addresses, std::max<std::size_t>(1, totalBytes / 125 / addresses), 2);
    SplitMix64 sizes(3);
    ProxyRecognizer recognizer;
    std::size_t distinct = 0;
    std::string bytes;
    for (std::size_t i = 0; i < files; ++i) {
        const QString folder = i % 10 == 0 ? root : QStringLiteral("%1/d%2/s%3").arg(root).arg(i % 7).arg(i % 13);
        QDir().mkpath(folder);
        const std::size_t size = mean / 2 + sizes.below(mean);
        bytes.clear();
        while (bytes.size() < size) {
            maker.line(bytes);
        }
        if (i + 1 == files) {
            maker.rest(bytes);
        }
        const QString name = QStringLiteral("%1/f%2%3")
                                 .arg(folder)
                                 .arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(Extensions[i % std::size(Extensions)]));
        if (!writeFile(name, bytes)) {
            std::fprintf(stderr, "window-bench: cannot write %s\n", qPrintable(name));
            std::exit(1);
        }
        // Every file ends with a line break, so file by file is line by line.
        recognizer.ParseLine(bytes, [&](std::string_view, bool isNew) { distinct += isNew ? 1 : 0; });
    }
    return distinct;
}

// The folder for the tree: a fresh temporary one, or the one the user keeps, which must be empty
// or hold an earlier tree, so that a mistyped path never loses anybody's files.
bool usableTreeFolder(const QString& root)
{
    const QDir folder(root);
    if (!folder.exists()) {
        return true;
    }
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return entries.isEmpty() || std::any_of(entries.begin(), entries.end(), [](const QString& name) {
               return name.startsWith(QLatin1String(".window-bench-"));
           });
}

// Reads every file once, so that both the window and harvest-files find the tree in memory.
void warmTree(const QString& root)
{
    QByteArray buffer(1 << 20, '\0');
    const std::function<void(const QString&)> walk = [&](const QString& path) {
        const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir()) {
                walk(entry.filePath());
                continue;
            }
            QFile file(entry.filePath());
            if (file.open(QIODevice::ReadOnly)) {
                while (file.read(buffer.data(), buffer.size()) > 0) { }
            }
        }
    };
    walk(root);
}

double cpuMs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct RunResult
{
    double ms = 0;
    // CPU time of the window's thread, and of all the others (the worker), during the run.
    double uiCpuMs = 0;
    double otherCpuMs = 0;
    double longestStallMs = 0;
    // The longest gap but one: a run may hold the loop once, to read its source.
    double secondStallMs = 0;
    // The CPU time of the window's thread in the longest gap, and the most in any gap: the window's
    // own work in one turn of its loop. A gap much longer than its CPU time is the machine's (a
    // virtual machine's host that takes the processor away shows as steal time in /proc/stat).
    double longestBusyMs = 0;
    double mostBusyMs = 0;
    // Steal time during the run, all processors.
    double stolenMs = 0;
    int resultPaints = 0;
    QString message;
    std::size_t resultLines = 0;
};

// Counts paint events of the widgets it watches while armed.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool armed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (armed && event->type() == QEvent::Paint) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Notes the moment a message box is shown and closes it from the event loop, as a user's OK would.
class MessageWatcher : public QObject
{
public:
    std::optional<qint64> shownAt;
    double uiCpuAt = 0;
    double processCpuAt = 0;
    QString text;
    bool error = false;
    const QElapsedTimer* clock = nullptr;
    std::function<void()> onShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !shownAt) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                shownAt = clock->nsecsElapsed();
                uiCpuAt = cpuMs(CLOCK_THREAD_CPUTIME_ID);
                processCpuAt = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
                text = box->text();
                error = box->icon() == QMessageBox::Critical;
                if (onShown) {
                    onShown();
                }
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

class Bench
{
public:
    Bench()
        : m_window(nullptr, [this](QWidget*) { return m_folder; })
    {
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window)) {
            std::fputs("window-bench: the window was never exposed\n", stderr);
            std::exit(1);
        }
        control<ResultView>("MemoHTTP")->viewport()->installEventFilter(&m_paints);
    }

    template <class T>
    T* control(const char* name)
    {
        return test::findControl<T>(m_window, name);
    }

    void click(const char* name) { test::clickControl(m_window, name); }

    // One run from a clear result list: click on "Start" to the closing message.
    RunResult run()
    {
        click("b_Clear");
        QCoreApplication::processEvents();

        RunResult result;
        QElapsedTimer clock;
        MessageWatcher watcher;
        watcher.clock = &clock;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        qint64 lastTick = 0;
        qint64 longest = 0;
        qint64 second = 0;
        double longestBusy = 0;
        double mostBusy = 0;
        double lastCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const auto gap = [&](qint64 length) {
            const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            const double busy = cpu - std::exchange(lastCpu, cpu);
            mostBusy = std::max(mostBusy, busy);
            if (length > longest) {
                second = std::exchange(longest, length);
                longestBusy = busy;
            } else {
                second = std::max(second, length);
            }
        };
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap(now - lastTick);
            lastTick = now;
        });
        QEventLoop loop;
        watcher.onShown = [&] {
            ticker.stop();
            gap(*watcher.shownAt - lastTick);
            m_paints.armed = false;
        };
        qApp->installEventFilter(&watcher);
        m_paints.count = 0;
        m_paints.armed = true;

        const double uiCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double processCpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const double steal = stealMs();
        clock.start();
        ticker.start();
        click("b_start");
        // The closing message's own loop runs until it is closed; then "Start" is back.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (watcher.shownAt && QApplication::activeModalWidget() == nullptr
                && control<QPushButton>("b_start")->isEnabled()) {
                loop.quit();
            }
            if (clock.elapsed() > 300000) {
                std::fputs("window-bench: no closing message within 300 s\n", stderr);
                std::exit(1);
            }
        });
        poll.start(5);
        loop.exec();
        qApp->removeEventFilter(&watcher);
        if (watcher.error) {
            std::fprintf(stderr, "window-bench: the run ended in an error: %s\n", qPrintable(watcher.text));
            std::exit(1);
        }

        result.ms = static_cast<double>(*watcher.shownAt) / 1e6;
        result.uiCpuMs = watcher.uiCpuAt - uiCpu;
        result.otherCpuMs = watcher.processCpuAt - processCpu - result.uiCpuMs;
        result.longestStallMs = static_cast<double>(longest) / 1e6;
        result.secondStallMs = static_cast<double>(second) / 1e6;
        result.longestBusyMs = longestBusy;
        result.mostBusyMs = mostBusy;
        result.stolenMs = stealMs() - steal;
        result.resultPaints = m_paints.count;
        result.message = watcher.text;
        result.resultLines = control<ResultView>("MemoHTTP")->store().size();
        return result;
    }

    TFMain& window() { return m_window; }
    // What the folder picker answers.
    void setFolder(const QString& folder) { m_folder = folder; }
    ResultView& view() { return *control<ResultView>("MemoHTTP"); }
    const ResultStore& store() const { return m_window.findChild<ResultView*>(QStringLiteral("MemoHTTP"))->store(); }
    // The list as runs would have left it.
    void setList(const std::vector<ProxyEntry>& lines)
    {
        view().store().clear();
        view().store().append(lines.data(), lines.size());
        view().linesReplaced();
        QCoreApplication::processEvents();
    }

private:
    std::optional<QString> m_folder;
    TFMain m_window;
    PaintCounter m_paints;
};

struct Summary
{
    double best = 0;
    double median = 0;
};

Summary summarize(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values.front(), n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2};
}

const char* const Header = "%-34s %4s %9s %9s %9s %9s %9s %9s %7s %9s %9s %9s\n";
const char* const Row = "%-34s %4zu %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7d %9.1f %9.1f %9.1f\n";

void printHeader()
{
    std::printf(Header, "", "", "best", "median", "UI cpu", "other cpu", "gap", "2nd gap", "paints", "UI cpu in",
                "UI cpu in", "stolen");
    std::printf(Header, "case", "reps", "ms", "ms", "med ms", "med ms", "max ms", "max ms", "fewest", "gap ms",
                "a gap ms", "max ms");
}

// The median time of the runs.
Summary printRuns(const char* name, const std::vector<RunResult>& runs)
{
    std::vector<double> times;
    std::vector<double> uiCpu;
    std::vector<double> otherCpu;
    double longest = 0;
    double second = 0;
    double busy = 0;
    double mostBusy = 0;
    double stolen = 0;
    int paints = runs.front().resultPaints;
    for (const RunResult& run : runs) {
        times.push_back(run.ms);
        uiCpu.push_back(run.uiCpuMs);
        otherCpu.push_back(run.otherCpuMs);
        if (run.longestStallMs > longest) {
            longest = run.longestStallMs;
            busy = run.longestBusyMs;
        }
        second = std::max(second, run.secondStallMs);
        mostBusy = std::max(mostBusy, run.mostBusyMs);
        stolen = std::max(stolen, run.stolenMs);
        paints = std::min(paints, run.resultPaints);
    }
    const Summary time = summarize(times);
    std::printf(Row, name, runs.size(), time.best, time.median, summarize(uiCpu).median, summarize(otherCpu).median,
                longest, second, paints, busy, mostBusy, stolen);
    return time;
}

// Checks every run's list and closing message against the count expected, and that the list was
// painted while the run went on; false when a run differs.
bool checkRuns(const char* name, const std::vector<RunResult>& runs, std::size_t expected, const char* source)
{
    bool ok = true;
    const QString message = QStringLiteral("Parsed %1 proxies").arg(expected);
    for (const RunResult& run : runs) {
        if (run.resultLines != expected || run.message != message) {
            std::printf("MISMATCH %s: the window listed %zu entries and said \"%s\"; %s counts %zu\n", name,
                        run.resultLines, qPrintable(run.message), source, expected);
            ok = false;
        }
        if (run.resultPaints == 0) {
            std::printf("NOTE %s: the result list was not painted during a run of %.0f ms\n", name, run.ms);
        }
    }
    if (ok) {
        std::printf("%s: every run listed %zu entries, as %s counts\n", name, expected, source);
    }
    return ok;
}

struct ProcessRun
{
    double ms = 0;
    double cpuMs = 0;
    std::size_t count = 0;
};

// CPU time of the child processes that have ended so far.
double childrenCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms
        = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::optional<ProcessRun> runHarvestFiles(const QString& program, const QString& folder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double childCpu = childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    process.start(program, {QStringLiteral("--count"), folder});
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    const qint64 elapsed = clock.nsecsElapsed();
    bool ok = false;
    const qulonglong count = process.readAllStandardOutput().trimmed().toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return ProcessRun {static_cast<double>(elapsed) / 1e6, childrenCpuMs() - childCpu, static_cast<std::size_t>(count)};
}

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform warns at every message box that it cannot size windows by their hints,
// which is no news here and would bury the table.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(QLatin1String("propagateSizeHints"))) {
        defaultHandler(type, context, message);
    }
}

// The options, or nothing when they make no sense (a message says why).
std::optional<Options> parseOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("What the user waits for in the real window."));
    const QCommandLineOption reps(QStringLiteral("reps"), QStringLiteral("Runs of each row."), QStringLiteral("N"));
    const QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Shrinks every input (0.1: a tenth)."),
                                   QStringLiteral("F"));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("Rows, a comma list of folder, text, clipboard, paste, list."),
                                  QStringLiteral("ROWS"));
    const QCommandLineOption harvestFiles(QStringLiteral("harvest-files"), QStringLiteral("The engine alone."),
                                          QStringLiteral("PATH"));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Writes the tree to DIR and reuses it."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption textFile(QStringLiteral("text-file"), QStringLiteral("The text source."),
                                      QStringLiteral("PATH"));
    const QCommandLineOption writeText(QStringLiteral("write-text"),
                                       QStringLiteral("Writes the text source to PATH and ends."),
                                       QStringLiteral("PATH"));
    parser.addOptions({reps, scale, only, harvestFiles, keep, textFile, writeText});
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "window-bench: %s\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return std::nullopt;
    }
    Options options;
    if (parser.isSet(reps)) {
        options.reps = std::max(1, parser.value(reps).toInt());
    }
    if (parser.isSet(scale)) {
        options.scale = std::clamp(parser.value(scale).toDouble(), 0.0001, 1.0);
    }
    if (parser.isSet(only)) {
        const QStringList rows = parser.value(only).split(QLatin1Char(','));
        options.text = rows.contains(QLatin1String("text"));
        options.folder = rows.contains(QLatin1String("folder"));
        options.clipboard = rows.contains(QLatin1String("clipboard"));
        options.paste = rows.contains(QLatin1String("paste"));
        options.list = rows.contains(QLatin1String("list"));
    }
    if (parser.isSet(harvestFiles)) {
        options.harvestFiles = parser.value(harvestFiles);
    }
    options.keep = parser.value(keep);
    options.textFile = parser.value(textFile);
    options.writeText = parser.value(writeText);
    return options;
}

std::string readWholeFile(const QString& path)
{
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Times a program's run to its end, its output dropped.
std::optional<double> runProgramMs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// harvest-files on the same input, reps times; its median, and the count it gives.
std::optional<ProcessRun> engineAlone(const Options& options, const QString& path, int reps)
{
    if (options.harvestFiles.isEmpty() || !QFileInfo(options.harvestFiles).isExecutable()) {
        std::printf("harvest-files not found (%s): pass --harvest-files PATH\n", qPrintable(options.harvestFiles));
        return std::nullopt;
    }
    std::vector<double> times;
    ProcessRun last;
    for (int i = 0; i < reps; ++i) {
        const auto run = runHarvestFiles(options.harvestFiles, path);
        if (!run) {
            std::printf("harvest-files failed on %s\n", qPrintable(path));
            return std::nullopt;
        }
        times.push_back(run->ms);
        last = *run;
    }
    last.ms = summarize(times).median;
    return last;
}

void printEngine(const char* name, const ProcessRun& engine)
{
    std::printf("%-34s %4s %9s %9.1f %9s %9.1f\n", name, "", "", engine.ms, "", engine.cpuMs);
}

void printMemory(const Bench& bench)
{
    const ResultStore& store = bench.store();
    std::printf("memory: result store %zu lines in %.1f MB (%.1f bytes a line); VmRSS %.0f MB, VmHWM %.0f MB\n",
                store.size(), static_cast<double>(store.memoryBytes()) / 1e6,
                store.empty() ? 0.0 : static_cast<double>(store.memoryBytes()) / static_cast<double>(store.size()),
                statusMb("VmRSS"), statusMb("VmHWM"));
}

// The list's rows: each button on a list of `lines` lines, click to the window answering.
struct ListTimes
{
    double sortIp = 0;
    double sortPort = 0;
    double save = 0;
    double clear = 0;
    double copyAll = 0;
};

double clickMs(Bench& bench, const char* name)
{
    QElapsedTimer clock;
    clock.start();
    bench.click(name);
    QCoreApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Save through the real dialog: the time from the dialog's acceptance to the handler's end.
double saveMs(Bench& bench, const QString& path)
{
    QElapsedTimer clock;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        poll.stop();
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        QMetaObject::invokeMethod(
            dialog,
            [dialog, &clock] {
                clock.start();
                static_cast<QDialog*>(dialog)->accept();
            },
            Qt::QueuedConnection);
    });
    poll.start(5);
    bench.click("ButtonSave");
    QCoreApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

ListTimes listRows(Bench& bench, const std::vector<ProxyEntry>& lines, const QString& savePath, int reps)
{
    std::vector<double> ip;
    std::vector<double> port;
    std::vector<double> save;
    std::vector<double> clear;
    std::vector<double> copyAll;
    for (int i = 0; i < reps; ++i) {
        bench.setList(lines);
        // Ctrl+A, Ctrl+C on the list, as a user copies it all out.
        ResultView& view = bench.view();
        view.setFocus();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCoreApplication::processEvents();
        copyAll.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (QApplication::clipboard()->text().size() != view.toPlainText().size()) {
            std::puts("MISMATCH: the copied text is not the list's");
        }
        QApplication::clipboard()->clear();
        ip.push_back(clickMs(bench, "b_SortIP"));
        bench.setList(lines);
        port.push_back(clickMs(bench, "b_SortPort"));
        save.push_back(saveMs(bench, savePath));
        clear.push_back(clickMs(bench, "b_Clear"));
    }
    return {summarize(ip).median, summarize(port).median, summarize(save).median, summarize(clear).median,
            summarize(copyAll).median};
}

std::vector<ProxyEntry> packedLines(const std::vector<std::string>& lines)
{
    std::vector<ProxyEntry> packed;
    packed.reserve(lines.size());
    for (const std::string& line : lines) {
        packed.push_back(ProxyEntry::pack(line));
    }
    return packed;
}

// Every port text that ports 0 to 65535 allow: each value with up to five digits, leading zeros.
std::vector<std::string> allPortTexts()
{
    std::vector<std::string> texts;
    for (unsigned value = 0; value <= 65535; ++value) {
        const std::string digits = std::to_string(value);
        for (std::size_t length = digits.size(); length <= 5; ++length) {
            texts.push_back(std::string(length - digits.size(), '0') + digits);
        }
    }
    return texts;
}

} // namespace

int main(int argc, char** argv)
{
    // The benchmark needs no display but the clipboard rows; a caller may choose the platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The window's file dialogs keep their state in the user's Qt settings, which other programs
    // share; a stale folder there (say, one below /proc) would be listed, or even hang the start.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    defaultHandler = qInstallMessageHandler(quietHandler);
    QApplication app(argc, argv);

    const std::optional<Options> parsed = parseOptions(QCoreApplication::arguments());
    if (!parsed) {
        return 2;
    }
    Options options = *parsed;

    // The text source: a 1,000,000-line log of about 128 MB.
    const std::size_t textLines = scaled(1000000, options.scale);
    const std::size_t textAddresses = scaled(287831, options.scale);
    if (!options.writeText.isEmpty()) {
        const std::string text = makeLogText(textLines, textAddresses);
        if (!writeFile(options.writeText, text)) {
            std::fprintf(stderr, "window-bench: cannot write %s\n", qPrintable(options.writeText));
            return 1;
        }
        std::printf("wrote %zu lines, %.1f MB to %s\n", textLines, static_cast<double>(text.size()) / 1e6,
                    qPrintable(options.writeText));
        return 0;
    }
    if ((options.clipboard || options.paste) && options.textFile.isEmpty()) {
        std::fputs("window-bench: the clipboard and paste rows read the text from --text-file\n", stderr);
        return 2;
    }

    Bench bench;
    bool ok = true;
    std::vector<std::string> goals;
    const auto goal = [&goals](const char* format, auto... values) {
        char text[200];
        std::snprintf(text, sizeof text, format, values...);
        goals.emplace_back(text);
    };
    std::printf("VmHWM at start: %.0f MB\n", statusMb("VmHWM"));

    // The clipboard rows come first, on a fresh start, so that the peak is theirs.
    if (options.clipboard) {
        const double size = static_cast<double>(QFileInfo(options.textFile).size()) / 1e6;
        std::printf("\nClipboard: %s, %.1f MB, owned by another client\n", qPrintable(options.textFile), size);
        bench.click("rb_Cl");
        const RunResult run = bench.run();
        const double hwm = statusMb("VmHWM");
        const auto engine = engineAlone(options, options.textFile, options.reps);
        const auto xclip = runProgramMs(
            QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
        printHeader();
        printRuns("window Clipboard run", {run});
        if (engine && xclip) {
            printEngine("harvest-files --count (process)", *engine);
            std::printf("%-34s %4s %9s %9.1f\n", "xclip -o (reading the clipboard)", "", "", *xclip);
            ok = checkRuns("Clipboard run", {run}, engine->count, "harvest-files") && ok;
            goal("Clipboard run at most xclip -o + 2 x harvest-files: %.0f ms against %.0f ms, %s", run.ms,
                 *xclip + 2 * engine->ms, run.ms <= *xclip + 2 * engine->ms ? "met" : "MISSED");
        }
        printMemory(bench);
        goal("peak over a fresh start and one Clipboard run under 4 x %.0f MB: VmHWM %.0f MB, %s", size, hwm,
             hwm < 4 * size ? "met" : "MISSED");
    }

    if (options.paste) {
        std::printf("\nPaste: %s into the Text box with Ctrl+V, the clipboard owned by another client\n",
                    qPrintable(options.textFile));
        bench.click("rb_te");
        auto* memo = bench.control<QPlainTextEdit>("MemoTemp");
        bench.window().activateWindow();
        memo->setFocus();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double hwm = statusMb("VmHWM");
        std::printf("%-34s %9.1f ms, %d blocks, VmHWM %.0f MB\n", "paste into the Text box", ms,
                    memo->document()->blockCount(), hwm);
        goal("paste under 3000 ms: %.0f ms, %s", ms, ms < 3000 ? "met" : "MISSED");
        goal("peak over a fresh start and one paste under 1024 MB: VmHWM %.0f MB, %s", hwm,
             hwm < 1024 ? "met" : "MISSED");
        {
            // The paste's parts apart, after its peak: reading the clipboard again, and Qt's text
            // document alone (no box, layout or undo) taking the same text in one insertion.
            clock.restart();
            const QString text = QGuiApplication::clipboard()->text();
            const double readMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            QTextDocument bare;
            bare.setUndoRedoEnabled(false);
            clock.restart();
            QTextCursor(&bare).insertText(text);
            std::printf("%-34s %9.1f ms\n%-34s %9.1f ms, %d blocks\n", "  of which the clipboard read", readMs,
                        "  a bare document taking the text", static_cast<double>(clock.nsecsElapsed()) / 1e6,
                        bare.blockCount());
        }
        if (options.text) {
            std::vector<RunResult> runs;
            for (int i = 0; i < options.reps; ++i) {
                runs.push_back(bench.run());
            }
            const auto engine = engineAlone(options, options.textFile, options.reps);
            printHeader();
            const Summary time = printRuns("window Text run (pasted text)", runs);
            if (engine) {
                printEngine("harvest-files --count (process)", *engine);
                ok = checkRuns("Text run", runs, engine->count, "harvest-files") && ok;
                goal("Text run at most 2 x harvest-files: median ratio %.2f, %s", time.median / engine->ms,
                     time.median <= 2 * engine->ms ? "met" : "MISSED");
            }
            options.text = false;
        }
    }

    if (options.text) {
        QTemporaryDir folder;
        QString path = options.textFile;
        std::string text;
        if (path.isEmpty()) {
            text = makeLogText(textLines, textAddresses);
            path = folder.filePath(QStringLiteral("text.txt"));
            writeFile(path, text);
        } else {
            text = readWholeFile(path);
        }
        std::printf("\nText: %zu lines, %.1f MB\n", textLines, static_cast<double>(text.size()) / 1e6);
        bench.click("rb_te");
        bench.control<QPlainTextEdit>("MemoTemp")
            ->setPlainText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        std::string().swap(text);
        QCoreApplication::processEvents();
        std::vector<RunResult> runs;
        for (int i = 0; i < options.reps; ++i) {
            runs.push_back(bench.run());
        }
        const auto engine = engineAlone(options, path, options.reps);
        printHeader();
        const Summary time = printRuns("window Text run", runs);
        if (engine) {
            printEngine("harvest-files --count (process)", *engine);
            ok = checkRuns("Text run", runs, engine->count, "harvest-files") && ok;
            goal("Text run at most 2 x harvest-files: median ratio %.2f, %s", time.median / engine->ms,
                 time.median <= 2 * engine->ms ? "met" : "MISSED");
        }
        bench.control<QPlainTextEdit>("MemoTemp")->clear();
        bench.click("rb_Fo");
    }

    if (options.folder) {
        const std::size_t files = scaled(2000, options.scale);
        const std::size_t bytes = scaled(2000000000, options.scale);
        const std::size_t addresses = scaled(447230, options.scale);
        std::unique_ptr<QTemporaryDir> temporary;
        QString root = options.keep;
        if (root.isEmpty()) {
            temporary = std::make_unique<QTemporaryDir>();
            root = temporary->path();
        }
        const QString marker
            = QStringLiteral("%1/.window-bench-%2-%3-%4").arg(root).arg(files).arg(bytes).arg(addresses);
        std::size_t expected = 0;
        QFile markerFile(marker);
        if (markerFile.open(QIODevice::ReadOnly)) {
            expected = markerFile.readAll().trimmed().toULongLong();
        } else {
            if (!usableTreeFolder(root)) {
                std::fprintf(stderr, "window-bench: %s is neither empty nor an earlier tree\n", qPrintable(root));
                return 2;
            }
            QDir(root).removeRecursively();
            QDir().mkpath(root);
            expected = makeTree(root, files, bytes, addresses);
            writeFile(marker, std::to_string(expected));
        }
        warmTree(root);
        std::printf("\nFolder: %zu files, %.0f MB, %zu distinct addresses, in %s\n", files,
                    static_cast<double>(bytes) / 1e6, expected, qPrintable(root));
        const auto warm = engineAlone(options, root, 1);
        if (warm && warm->count != expected) {
            std::printf("NOTE: harvest-files --count says %zu, the generator meant %zu\n", warm->count, expected);
            expected = warm->count;
        }
        // Turn by turn, so that a noisy moment of the machine falls on both alike.
        std::vector<RunResult> runs;
        std::vector<double> toolTimes;
        std::vector<double> toolCpu;
        for (int i = 0; i < options.reps; ++i) {
            bench.setFolder(root);
            runs.push_back(bench.run());
            if (warm) {
                const auto tool = runHarvestFiles(options.harvestFiles, root);
                if (!tool) {
                    return 1;
                }
                toolTimes.push_back(tool->ms);
                toolCpu.push_back(tool->cpuMs);
            }
        }
        printHeader();
        const Summary window = printRuns("window Folder run", runs);
        if (warm) {
            const Summary tool = summarize(toolTimes);
            printEngine("harvest-files --count (process)", {tool.median, summarize(toolCpu).median, 0});
            goal("Folder run at most 1.3 x harvest-files: median ratio %.2f, %s", window.median / tool.median,
                 window.median <= 1.3 * tool.median ? "met" : "MISSED");
        }
        ok = checkRuns("Folder run", runs, expected, warm ? "harvest-files --count" : "the generator") && ok;
        printMemory(bench);
    }

    if (options.list) {
        QTemporaryDir folder;
        const QString savePath = folder.filePath(QStringLiteral("proxies.txt"));
        // An existing file: the dialog asks no question before replacing it.
        writeFile(savePath, "x");
        // 900,000 lines, each entry twice, in the order runs would have listed them.
        std::vector<std::string> lines;
        const std::size_t distinct = scaled(450000, options.scale);
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < distinct; ++i) {
                lines.push_back(distinctAddress(i));
            }
        }
        const ListTimes typical = listRows(bench, packedLines(lines), savePath, options.reps);
        // The worst case: 1,000,000 lines over every port text that ports 0 to 65535 allow.
        const std::vector<std::string> ports = allPortTexts();
        std::vector<std::string> worst;
        SplitMix64 random(9);
        for (std::size_t i = 0; i < scaled(1000000, options.scale); ++i) {
            const std::string address = distinctAddress(random.below(1000000));
            worst.push_back(address.substr(0, address.find(':') + 1) + ports[i % ports.size()]);
        }
        const ListTimes hard = listRows(bench, packedLines(worst), savePath, options.reps);
        std::printf("\nResult buttons, click to the window answering, median ms (save: dialog accepted to done)\n");
        std::printf("%-34s %10s %12s %8s %8s %14s\n", "list", "Sort by IP", "Sort by PORT", "Save", "Clear",
                    "Ctrl+A Ctrl+C");
        std::printf("%-34s %10.1f %12.1f %8.1f %8.1f %14.1f\n", "900,000 lines, each entry twice", typical.sortIp,
                    typical.sortPort, typical.save, typical.clear, typical.copyAll);
        std::printf("%-34s %10.1f %12.1f %8.1f %8.1f %14.1f\n", "1,000,000 lines, 76,646 port texts", hard.sortIp,
                    hard.sortPort, hard.save, hard.clear, hard.copyAll);
        goal("select all and copy of 1,000,000 lines under 500 ms: %.0f ms, %s", hard.copyAll,
             hard.copyAll < 500 ? "met" : "MISSED");
        const double typicalMax = std::max({typical.sortIp, typical.sortPort, typical.save, typical.clear});
        const double hardMax = std::max({hard.sortIp, hard.sortPort, hard.save, hard.clear});
        goal("each button under 500 ms on 900,000 lines: slowest %.0f ms, %s", typicalMax,
             typicalMax < 500 ? "met" : "MISSED");
        goal("each button under 1000 ms on the worst case: slowest %.0f ms, %s", hardMax,
             hardMax < 1000 ? "met" : "MISSED");
    }

    std::puts("\nms: click on Start to the closing message; cpu: the window's thread, and the others (the worker)"
              "\ngap: the longest gap between ticks of a 10 ms timer on the window's thread, click to message;"
              "\n2nd gap: the longest but one (a run holds the loop once to read a text box or the clipboard)"
              "\npaints: paint events of the result list during a run, the fewest of the runs"
              "\nUI cpu in gap: the window thread's CPU time in the longest gap; in a gap: the most in any gap"
              "\n  of all runs, its own work in one turn of its loop (a gap far longer than that is the machine's:"
              "\n  a virtual machine's host taking the processor away); stolen: steal time in /proc/stat during a"
              "\n  run, all processors, the most of the runs");
    std::printf("VmHWM at the end: %.0f MB\n", statusMb("VmHWM"));
    for (const std::string& line : goals) {
        std::printf("goal: %s\n", line.c_str());
    }
    return ok ? 0 : 1;
}
