#include "ui/ClipboardText.h"

#include "harvest/SourceFiles.h"

#include <QTest>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace talvento;

// The clipboard box against the line splitter of source files, paste by paste.
class ClipboardTextTest : public QObject
{
    Q_OBJECT

private slots:
    void cutsLinesAsTheSplitterDoes_data()
    {
        QTest::addColumn<QStringList>("pastes");
        QTest::addColumn<QString>("bytes");
        const auto row = [](const char* name, QStringList pastes, const char* bytes) {
            QTest::addRow("%s", name) << pastes << QString::fromLatin1(bytes);
        };
        row("one line", {QStringLiteral("1.2.3.4:80")}, "1.2.3.4:80");
        row("a break between pastes", {QStringLiteral("1.2.3.4:80"), QStringLiteral("1.2.3.4:80")},
            "1.2.3.4:80\n1.2.3.4:80");
        row("no break after a break", {QStringLiteral("a\r\n"), QStringLiteral("b\r"), QStringLiteral("\nc")},
            "a\r\nb\r\nc");
        row("empty lines and CR", {QStringLiteral("\n\nx\ry\r\n\r\n"), QStringLiteral("z")}, "\n\nx\ry\r\n\r\nz");
        row("empty pastes change nothing", {QString(), QStringLiteral("q"), QString()}, "q");
        row("text ends at NUL", {QStringLiteral("a\nb"), QString::fromLatin1("c\0d\ne", 5), QStringLiteral("f\ng")},
            "a\nb\nc");
        row("CR LF across pastes and a NUL far in",
            {QStringLiteral("0123456789abcdef\r"), QString::fromLatin1("\n0123\r\nab\0k\nlmnopqrstuvwxyz", 27),
             QStringLiteral("m")},
            "0123456789abcdef\r\n0123\r\nab");
    }
    void cutsLinesAsTheSplitterDoes()
    {
        QFETCH(QStringList, pastes);
        QFETCH(QString, bytes);
        ClipboardText box;
        for (const QString& paste : pastes) {
            box.paste(paste.toStdString());
            const std::vector<std::string> lines = splitLines(box.bytes());
            QCOMPARE(box.lineCount(), lines.size());
            QCOMPARE(box.lines(0, lines.size() + 3), lines);
            for (std::size_t first = 0; first <= lines.size(); ++first) {
                const std::vector<std::string> one = box.lines(first, 1);
                QCOMPARE(one.size(), first < lines.size() ? std::size_t {1} : std::size_t {0});
            }
            // As a run reads it: in batches cut wherever a batch would end, each line with its break.
            for (std::size_t step = 1; step <= box.size() + 1; ++step) {
                std::vector<std::string> read;
                std::string buffer;
                for (std::size_t at = 0; at < box.size();) {
                    const std::size_t to = box.nextLineStart(std::min(at + step, box.size()));
                    std::vector<std::size_t> ends;
                    const std::string_view batch = box.read(at, to, buffer, ends);
                    QCOMPARE(batch.size(), to - at);
                    std::size_t start = 0;
                    for (const std::size_t end : ends) {
                        std::string_view line = batch.substr(start, end - start);
                        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                            line.remove_suffix(1);
                        }
                        QCOMPARE(box.lineStart(read.size()), at + start);
                        read.emplace_back(line);
                        start = end;
                    }
                    at = to;
                }
                QCOMPARE(read, lines);
            }
        }
        QCOMPARE(QString::fromStdString(splitLines(box.bytes()).empty() ? std::string() : std::string(box.bytes()))
                     .left(bytes.size()),
                 bytes);
    }
};

QTEST_MAIN(ClipboardTextTest)
#include "ClipboardTextTest.moc"
