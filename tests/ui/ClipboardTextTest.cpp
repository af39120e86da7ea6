/*
 * Checks a ClipboardText box against splitLines, which acts as the reference for where lines start
 * and end. One table of paste sequences, each with the exact bytes the box must hold at the end,
 * drives both tests. The first pastes whole texts and, after every paste, reads the box back by
 * line and by batch; the second builds the same pastes from small pieces and compares with a box
 * pasted whole.
 */
#include "harvest/ClipboardText.h"

#include "tests/common/TextForms.h"

#include <QTest>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace talvento;
using talvento::test::splitLines;

// The clipboard box against the line splitter of source files, paste by paste.
class ClipboardTextTest : public QObject
{
    Q_OBJECT

private slots:
    void cutsLinesAsTheSplitterDoes_data()
    {
        QTest::addColumn<QStringList>("pastes");
        QTest::addColumn<QString>("bytes");
        // The expected bytes are read as a C string, so they can hold no NUL; a paste with a NUL
        // needs its length passed to fromLatin1, or it would already be cut in the table.
        const auto row = [](const char* name, QStringList pastes, const char* bytes) {
            QTest::addRow("%s", name) << pastes << QString::fromLatin1(bytes);
        };
        row("one line", {QStringLiteral("1.2.3.4:80")}, "1.2.3.4:80");
        row("a break between pastes", {QStringLiteral("1.2.3.4:80"), QStringLiteral("1.2.3.4:80")},
            "1.2.3.4:80\n1.2.3.4:80");
        // The CR that ends the second paste and the LF that starts the third make one break: three
        // lines, not four.
        row("no break after a break", {QStringLiteral("a\r\n"), QStringLiteral("b\r"), QStringLiteral("\nc")},
            "a\r\nb\r\nc");
        row("empty lines and CR", {QStringLiteral("\n\nx\ry\r\n\r\n"), QStringLiteral("z")}, "\n\nx\ry\r\n\r\nz");
        row("empty pastes change nothing", {QString(), QStringLiteral("q"), QString()}, "q");
        // A paste ends at its first NUL; the pastes after it go on as after any other.
        row("a paste ends at NUL", {QStringLiteral("a\nb"), QString::fromLatin1("c\0d\ne", 5), QStringLiteral("f\ng")},
            "a\nb\nc\nf\ng");
        row("CR LF across pastes and a NUL far in",
            {QStringLiteral("0123456789abcdef\r"), QString::fromLatin1("\n0123\r\nab\0k\nlmnopqrstuvwxyz", 27),
             QStringLiteral("m")},
            "0123456789abcdef\r\n0123\r\nab\nm");
        row("a NUL in every paste",
            {QString::fromLatin1("1.2.3.4:80\0more", 15), QString::fromLatin1("5.6\0.7.8:81", 11),
             QString::fromLatin1("x\0\0y", 4)},
            "1.2.3.4:80\n5.6\nx");
        // Such a paste counts as empty, so b and d are parted by one LF, not two.
        row("a paste that begins with NUL adds nothing",
            {QString::fromLatin1("\0a", 2), QStringLiteral("b"), QString::fromLatin1("\0c", 2), QStringLiteral("d")},
            "b\nd");
        // What counts is the last byte kept before the NUL: the CR after c still pairs with the LF
        // of the next paste.
        row("NUL right after a break",
            {QString::fromLatin1("a\r\n\0b", 5), QString::fromLatin1("c\r\0d", 4), QStringLiteral("\ne")},
            "a\r\nc\r\ne");
        row("a NUL past the first 16 bytes, then a long paste",
            {QString::fromLatin1("0123456789abcdefghij\0klmnopqrstuvwxyz0123456789", 47),
             QStringLiteral("1.1.1.1:1\r\n2.2.2.2:2 and more than sixteen bytes")},
            "0123456789abcdefghij\n1.1.1.1:1\r\n2.2.2.2:2 and more than sixteen bytes");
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
            // Asking for three lines too many must give just the lines there are.
            QCOMPARE(box.lines(0, lines.size() + 3), lines);
            // Runs one past the last line, where the result must be empty.
            for (std::size_t first = 0; first <= lines.size(); ++first) {
                const std::vector<std::string> one = box.lines(first, 1);
                QCOMPARE(one.size(), first < lines.size() ? std::size_t {1} : std::size_t {0});
            }
            // As a run reads it: in batches cut wherever a batch would end, each line with its break.
            for (std::size_t step = 1; step <= box.size() + 1; ++step) {
                std::vector<std::string> read;
                std::string buffer;
                for (std::size_t at = 0; at < box.size();) {
                    // The batch end moves on to a line start, so no batch tears a line or a CR LF:
                    // in a\r\nb, step 1 asks from offset 1, inside the first break, and the batch
                    // ends at 3.
                    const std::size_t to = box.nextLineStart(std::min(at + step, box.size()));
                    std::vector<std::size_t> ends;
                    const std::string_view batch = box.read(at, to, buffer, ends);
                    QCOMPARE(batch.size(), to - at);
                    std::size_t start = 0;
                    for (const std::size_t end : ends) {
                        std::string_view line = batch.substr(start, end - start);
                        // Content never holds CR or LF, so this strips the break alone; an empty
                        // line becomes empty text.
                        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                            line.remove_suffix(1);
                        }
                        // Before the push, read.size() is the index of this line, and start is
                        // relative to the batch, hence the added at.
                        QCOMPARE(box.lineStart(read.size()), at + start);
                        read.emplace_back(line);
                        start = end;
                    }
                    at = to;
                }
                QCOMPARE(read, lines);
            }
        }
        QCOMPARE(QString::fromStdString(std::string(box.bytes())), bytes);
    }

    // A paste that comes in pieces of any size leaves the box as the paste in one; one dropped
    // before its end leaves the box as it was, and the next paste goes on as if it never came.
    void piecesCutAsOnePaste_data() { cutsLinesAsTheSplitterDoes_data(); }
    void piecesCutAsOnePaste()
    {
        QFETCH(QStringList, pastes);
        QFETCH(QString, bytes);
        for (std::size_t step = 1; step <= 8; ++step) {
            ClipboardText box;
            ClipboardText whole;
            for (const QString& text : pastes) {
                const std::string paste = text.toStdString();
                {
                    // Leaves its scope without commit, before the next Paste opens on the same
                    // box. Its bytes include a break and an entry of their own, so any left behind
                    // would show in the comparison below.
                    ClipboardText::Paste dropped(box);
                    dropped.expect(paste.size());
                    dropped.append(paste.substr(0, paste.size() / 2));
                    dropped.append("\r9.9.9.9:99\n");
                }
                {
                    ClipboardText::Paste pieces(box);
                    // An empty paste appends nothing yet still commits, which must equal pasting
                    // an empty text. With step 1, a CR and its LF, or a NUL and the text after it,
                    // arrive in separate pieces.
                    for (std::size_t at = 0; at < paste.size(); at += step) {
                        pieces.append(std::string_view(paste).substr(at, step));
                    }
                    pieces.commit();
                }
                whole.paste(paste);
                QCOMPARE(box.bytes(), whole.bytes());
                QCOMPARE(box.lineCount(), whole.lineCount());
                QCOMPARE(box.lines(0, box.lineCount()), whole.lines(0, whole.lineCount()));
            }
            // Both boxes could agree and be wrong alike, so the result is also held against the
            // table.
            QCOMPARE(QString::fromStdString(std::string(box.bytes())), bytes);
        }
    }
};

QTEST_MAIN(ClipboardTextTest)
#include "ClipboardTextTest.moc"
