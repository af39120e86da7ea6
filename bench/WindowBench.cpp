// window-bench: whole harvest runs in the real window on the offscreen platform, each timed from
// the click on "Start" to the moment the closing message appears, with the longest stall of the
// window's thread meanwhile; the Folder run is set beside `harvest-files --count` on the same tree.
//
// Usage: window-bench [--reps N] [--scale F] [--only text|folder] [--harvest-files PATH] [--keep DIR]
// --scale shrinks both sources (0.1: a tenth), for profiling; --keep writes the tree to DIR, which
// must be empty or hold an earlier tree, and reuses it on the next run.

#include "harvest/ProxyRecognizer.h"
#include "tests/common/ReferenceRules.h"
#include "ui/FolderPicker.h"
#include "ui/TFMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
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
    int reps = 5;
    double scale = 1.0;
    bool text = true;
    bool folder = true;
    QString harvestFiles = QString::fromUtf8(BuiltHarvestFiles);
    QString keep;
};

std::size_t scaled(std::size_t full, double scale)
{
    return std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(full) * scale));
}

// splitmix64: the same text on every machine and every run.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t next() { return reference::splitMix64(m_state); }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

private:
    std::uint64_t m_state;
};

// The i-th distinct address: multiplying by an odd number permutes 24-bit values, so the last
// three numbers alone never repeat for i below 2^24.
std::string distinctAddress(std::size_t i)
{
    const auto mixed = static_cast<std::uint32_t>((i * 2654435761U) & 0xffffffU);
    std::string text = std::to_string(1 + i % 223);
    for (const unsigned shift : {16U, 8U, 0U}) {
        text.push_back('.');
        text.append(std::to_string((mixed >> shift) & 0xffU));
    }
    text.push_back(':');
    text.append(std::to_string(1 + (i * 7919) % 65535));
    return text;
}

// Lines of the kinds that proxy lists, logs and pages hold: every `every`-th line brings a new
// address until `addresses` are out, about four in ten repeat one, the rest are noise with
// near-misses that the scanner must reject.
class LineMaker
{
public:
    LineMaker(std::size_t addresses, std::size_t every, std::uint64_t seed)
        : m_random(seed)
        , m_addresses(addresses)
        , m_every(every)
    {
    }

    void line(std::string& out)
    {
        const bool fresh = m_line++ % m_every == 0 && m_introduced < m_addresses;
        if (fresh) {
            withAddress(out, distinctAddress(m_introduced++));
        } else if (m_introduced > 0 && m_random.below(10) < 4) {
            withAddress(out, distinctAddress(m_random.below(m_introduced)));
        } else {
            static constexpr std::string_view Noise[] = {
                "2024-05-16 12:30:45 GET /index.html HTTP/1.1 200 5120",
                "version 10.2.3 build 4:55, see the notes",
                "999.10.10.10:8080 256.1.1.1:80 and 1.2.3.4:99999",
                "the quick brown fox jumps over the lazy dog",
                "http://[::1]:8080/ and proxy.example.net:3128",
                "<tr><td>checked</td><td>12:30</td></tr>",
                "",
                "Elapsed 0.25 s; 1.5.7 of 12:00",
            };
            out.append(Noise[m_random.below(std::size(Noise))]);
        }
        out.push_back('\n');
    }

    // Brings the addresses not yet out, one a line.
    void rest(std::string& out)
    {
        while (m_introduced < m_addresses) {
            out.append(distinctAddress(m_introduced++)).push_back('\n');
        }
    }

private:
    void withAddress(std::string& out, const std::string& address)
    {
        switch (m_random.below(4)) {
        case 0:
            out.append(address);
            break;
        case 1:
            out.append("<tr><td>").append(address).append("</td><td>HTTP</td></tr>");
            break;
        case 2:
            out.append(address).append(",US,elite,2024-05-16 12:30:45");
            break;
        default:
            out.append("proxy ").append(address).append(" ok");
            break;
        }
    }

    Random m_random;
    std::size_t m_addresses;
    std::size_t m_every;
    std::size_t m_introduced = 0;
    std::size_t m_line = 0;
};

std::string makeText(std::size_t lines, std::size_t addresses)
{
    std::string text;
    text.reserve(lines * 42);
    LineMaker maker(addresses, std::max<std::size_t>(1, lines / addresses), 1);
    for (std::size_t i = 0; i < lines; ++i) {
        maker.line(text);
    }
    return text;
}

// Distinct valid entries of a text as the engine sees them.
std::size_t engineCount(std::string_view text)
{
    ProxyRecognizer recognizer;
    std::size_t count = 0;
    recognizer.ParseLine(text, [&](std::string_view, bool isNew) { count += isNew ? 1 : 0; });
    return count;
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
    // About 40 bytes a line: spread the new addresses over all lines.
    LineMaker maker(addresses, std::max<std::size_t>(1, totalBytes / 40 / addresses), 2);
    Random sizes(3);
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
    {
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window)) {
            std::fputs("window-bench: the window was never exposed\n", stderr);
            std::exit(1);
        }
        control<QPlainTextEdit>("MemoHTTP")->viewport()->installEventFilter(&m_paints);
    }

    template <class T>
    T* control(const char* name)
    {
        T* found = m_window.findChild<T*>(QLatin1String(name));
        if (found == nullptr) {
            std::fprintf(stderr, "window-bench: no control %s\n", name);
            std::exit(1);
        }
        return found;
    }

    void click(const char* name) { QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton); }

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
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        QEventLoop loop;
        watcher.onShown = [&] {
            ticker.stop();
            longest = std::max(longest, *watcher.shownAt - lastTick);
            m_paints.armed = false;
        };
        qApp->installEventFilter(&watcher);
        m_paints.count = 0;
        m_paints.armed = true;

        const double uiCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double processCpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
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
        result.resultPaints = m_paints.count;
        result.message = watcher.text;
        result.resultLines = textBoxLineCount(*control<QPlainTextEdit>("MemoHTTP"));
        return result;
    }

private:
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

const char* const Header = "%-32s %4s %9s %9s %9s %9s %9s %9s %7s\n";
const char* const Row = "%-32s %4zu %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7d\n";

void printHeader()
{
    std::printf(Header, "", "", "best", "median", "UI cpu", "other cpu", "stall", "stall", "paints");
    std::printf(Header, "case", "reps", "ms", "ms", "med ms", "med ms", "med ms", "max ms", "fewest");
}

// The median time of the runs.
Summary printRuns(const char* name, const std::vector<RunResult>& runs)
{
    std::vector<double> times;
    std::vector<double> uiCpu;
    std::vector<double> otherCpu;
    std::vector<double> stalls;
    int paints = runs.front().resultPaints;
    for (const RunResult& run : runs) {
        times.push_back(run.ms);
        uiCpu.push_back(run.uiCpuMs);
        otherCpu.push_back(run.otherCpuMs);
        stalls.push_back(run.longestStallMs);
        paints = std::min(paints, run.resultPaints);
    }
    const Summary time = summarize(times);
    std::printf(Row, name, runs.size(), time.best, time.median, summarize(uiCpu).median, summarize(otherCpu).median,
                summarize(stalls).median, *std::max_element(stalls.begin(), stalls.end()), paints);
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

int usage()
{
    std::fputs("usage: window-bench [--reps N] [--scale F] [--only text|folder] [--harvest-files PATH] [--keep DIR]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The benchmark never needs a display; a caller may still choose another platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The window's file dialogs keep their state in the user's Qt settings, which other programs
    // share; a stale folder there (say, one below /proc) would be listed, or even hang the start.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    defaultHandler = qInstallMessageHandler(quietHandler);
    QApplication app(argc, argv);

    Options options;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--reps") && hasValue) {
            options.reps = std::max(1, args[++i].toInt());
        } else if (arg == QLatin1String("--scale") && hasValue) {
            options.scale = std::clamp(args[++i].toDouble(), 0.0001, 1.0);
        } else if (arg == QLatin1String("--only") && hasValue) {
            const QString only = args[++i];
            options.text = only == QLatin1String("text");
            options.folder = only == QLatin1String("folder");
        } else if (arg == QLatin1String("--harvest-files") && hasValue) {
            options.harvestFiles = args[++i];
        } else if (arg == QLatin1String("--keep") && hasValue) {
            options.keep = args[++i];
        } else {
            return usage();
        }
    }

    Bench bench;
    bool ok = true;
    std::vector<std::string> goals;

    if (options.text) {
        const std::size_t lines = scaled(1000000, options.scale);
        const std::size_t addresses = scaled(100000, options.scale);
        const std::string text = makeText(lines, addresses);
        const std::size_t expected = engineCount(text);
        std::printf("Text: %zu lines, %.1f MB, %zu distinct addresses\n", lines, static_cast<double>(text.size()) / 1e6,
                    expected);
        bench.click("rb_te");
        bench.control<QPlainTextEdit>("MemoTemp")
            ->setPlainText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        QCoreApplication::processEvents();
        std::vector<RunResult> runs;
        for (int i = 0; i < options.reps; ++i) {
            runs.push_back(bench.run());
        }
        printHeader();
        const Summary time = printRuns("window Text run", runs);
        ok = checkRuns("Text run", runs, expected, "the engine") && ok;
        bench.control<QPlainTextEdit>("MemoTemp")->clear();
        bench.click("rb_Fo");
        char goal[160];
        std::snprintf(goal, sizeof goal, "Text run under 1000 ms: median %.0f ms, %s", time.median,
                      time.median < 1000 ? "met" : "MISSED");
        goals.emplace_back(goal);
    }

    if (options.folder) {
        const std::size_t files = scaled(10000, options.scale);
        const std::size_t bytes = scaled(200000000, options.scale);
        const std::size_t addresses = scaled(100000, options.scale);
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

        const bool haveTool = !options.harvestFiles.isEmpty() && QFileInfo(options.harvestFiles).isExecutable();
        if (!haveTool) {
            std::printf("harvest-files not found (%s): the comparison is skipped. Build it, or pass "
                        "--harvest-files PATH.\n",
                        options.harvestFiles.isEmpty() ? "no path given" : qPrintable(options.harvestFiles));
        } else if (const auto warm = runHarvestFiles(options.harvestFiles, root)) {
            // The window must list what the tool counts, whatever the generator meant to write.
            if (warm->count != expected) {
                std::printf("NOTE: harvest-files --count says %zu, the generator meant %zu\n", warm->count, expected);
                expected = warm->count;
            }
        } else {
            std::printf("harvest-files failed on %s\n", qPrintable(root));
            return 1;
        }

        // Turn by turn, so that a noisy moment of the machine falls on both alike.
        std::vector<RunResult> runs;
        std::vector<double> toolTimes;
        std::vector<double> toolCpu;
        for (int i = 0; i < options.reps; ++i) {
            FolderPicker::setNextAnswer(root);
            runs.push_back(bench.run());
            if (haveTool) {
                const auto tool = runHarvestFiles(options.harvestFiles, root);
                if (!tool) {
                    std::printf("harvest-files failed on %s\n", qPrintable(root));
                    return 1;
                }
                toolTimes.push_back(tool->ms);
                toolCpu.push_back(tool->cpuMs);
                if (tool->count != expected) {
                    std::printf("MISMATCH: harvest-files --count said %zu, before %zu\n", tool->count, expected);
                    ok = false;
                }
            }
        }
        printHeader();
        const Summary window = printRuns("window Folder run", runs);
        if (haveTool) {
            const Summary tool = summarize(toolTimes);
            std::printf("%-32s %4zu %9.1f %9.1f %9s %9.1f\n", "harvest-files --count (process)", toolTimes.size(),
                        tool.best, tool.median, "", summarize(toolCpu).median);
            std::printf("%-32s %4s %9.2f %9.2f\n", "ratio window / harvest-files", "", window.best / tool.best,
                        window.median / tool.median);
            char goal[160];
            std::snprintf(goal, sizeof goal, "Folder run within 1.5 x harvest-files: median ratio %.2f, %s",
                          window.median / tool.median, window.median <= 1.5 * tool.median ? "met" : "MISSED");
            goals.emplace_back(goal);
        }
        ok = checkRuns("Folder run", runs, expected, haveTool ? "harvest-files --count" : "the generator") && ok;
    }

    std::puts("\nms: click on Start to the closing message; cpu: the window's thread, and the others (the worker)"
              "\nstall: the longest gap between ticks of a 10 ms timer on the window's thread, click to message"
              "\npaints: paint events of the result list during a run, the fewest of the runs");
    for (const std::string& goal : goals) {
        std::printf("goal: %s\n", goal.c_str());
    }
    return ok ? 0 : 1;
}
