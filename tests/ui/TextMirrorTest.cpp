#include "ui/TextMirror.h"

#include "harvest/LineBatches.h"
#include "harvest/ProxyEntry.h"
#include "harvest/ProxyRecognizer.h"
#include "ui/PlainTextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace talvento;

namespace {

// Units that matter to the recognizer or to Qt's text: digits, full stops and colons; line and
// paragraph breaks; characters outside ASCII that look like digits or colons; a surrogate pair
// and a lone surrogate.
const char16_t Alphabet[]
    = {u'1',   u'2',   u'5',   u'0',   u'.',   u'.',   u':',   u' ',   u'x',   u'\n', u'\r', 0x2029,
       0x2028, 0x00A0, 0x00E9, 0x0661, 0xFF11, 0xFF1A, 0xD83D, 0xDE00, 0xD800, u'9',  u'.',  u'3'};

QString randomText(std::mt19937& random, int length)
{
    QString text;
    for (int i = 0; i < length; ++i) {
        text.append(QChar(Alphabet[random() % std::size(Alphabet)]));
    }
    return text;
}

// The entries of every line, as the recognizer finds them in the lines' UTF-8, line by line.
std::vector<std::vector<std::string>> entriesByUtf8(const QTextDocument& document)
{
    std::vector<std::vector<std::string>> lines;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        const QByteArray utf8 = block.text().toUtf8();
        const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        std::vector<std::string>& line = lines.emplace_back();
        ProxyScanner::scanAll(text, [&](const Candidate& c) {
            if (c.valid) {
                line.emplace_back(text.substr(c.begin, c.end - c.begin));
            }
        });
    }
    if (documentLineCount(document) < lines.size()) {
        lines.pop_back();
    }
    return lines;
}

// The same, as a run reads a box's text: narrowed, in batches of about `batch` units from the
// given line on.
std::vector<std::vector<std::string>> entriesByRun(const BoxText& text, std::size_t firstLine, std::size_t batch)
{
    std::vector<std::vector<std::string>> lines;
    std::string buffer;
    std::vector<std::size_t> ends;
    ScannedLines scanned;
    for (std::size_t at = text.lineStart(firstLine); at < text.size();) {
        const std::size_t to = text.nextLineStart(at + batch);
        scanLines(text, at, to, scanned, buffer, ends);
        std::size_t entry = 0;
        for (const std::size_t end : scanned.lineEnds) {
            std::vector<std::string>& line = lines.emplace_back();
            for (; entry < end; ++entry) {
                char bytes[ProxyEntry::MaxLength];
                line.emplace_back(bytes, ProxyEntry::fromBits(scanned.entries[entry]).write(bytes));
            }
        }
        at = to;
    }
    return lines;
}

// Every line of a box's text as a run reads it.
std::string readAll(const BoxText& text)
{
    std::string buffer;
    std::vector<std::size_t> ends;
    return std::string(text.read(0, text.size(), buffer, ends));
}

// A raw text narrowed unit by unit: all lines of a box read at once are that.
std::string narrowed(const QString& raw)
{
    std::string bytes;
    for (const QChar c : raw) {
        bytes.push_back(c == QChar::ParagraphSeparator ? '\n'
                                                       : static_cast<char>(c.unicode() < 0x80 ? c.unicode() : 0x80));
    }
    return bytes;
}

} // namespace

class TextMirrorTest : public QObject
{
    Q_OBJECT

private slots:
    // Narrowed and scanned in batches, a text gives the entries its lines' UTF-8 gives, line for
    // line, whatever the characters around them and wherever a batch begins.
    void runReadsWhatUtf8Gives()
    {
        std::mt19937 random(7);
        for (int round = 0; round < 40; ++round) {
            QTextDocument document;
            TextMirror mirror(document);
            document.setPlainText(randomText(random, 2000 + static_cast<int>(random() % 3000)));
            const std::shared_ptr<const BoxText> text = mirror.snapshot();
            const auto expected = entriesByUtf8(document);
            QCOMPARE(text->lineCount(), expected.size());
            const std::size_t batch = 1 + random() % 400;
            const std::size_t first = random() % (expected.size() + 1);
            const auto found = entriesByRun(*text, first, batch);
            QCOMPARE(found, std::vector(expected.begin() + static_cast<std::ptrdiff_t>(first), expected.end()));
        }
    }

    // Whatever changes the box, the mirror holds its raw text; a snapshot a run holds keeps the
    // text it had.
    void mirrorFollowsEveryChange()
    {
        std::mt19937 random(3);
        PlainTextBox box;
        box.resize(300, 200);
        box.show();
        QTextDocument& document = *box.document();
        TextMirror mirror(document);
        std::vector<std::pair<std::shared_ptr<const BoxText>, std::string>> held;
        const auto position
            = [&] { return static_cast<int>(random() % static_cast<unsigned>(document.characterCount())); };
        for (int step = 0; step < 3000; ++step) {
            QTextCursor cursor(&document);
            switch (random() % 12) {
            case 0:
            case 1:
            case 2:
                cursor.setPosition(position());
                cursor.insertText(randomText(random, static_cast<int>(random() % 8)));
                break;
            case 3:
            case 4:
                cursor.setPosition(position());
                cursor.setPosition(position(), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                break;
            case 5:
                box.undo();
                break;
            case 6:
                box.redo();
                break;
            case 7:
                cursor.setPosition(position());
                box.setTextCursor(cursor);
                QApplication::clipboard()->setText(randomText(random, static_cast<int>(random() % 60)));
                box.paste();
                break;
            case 8:
                cursor.setPosition(position());
                box.setTextCursor(cursor);
                QTest::keyClicks(&box, QStringLiteral("4.4"));
                QTest::keyClick(&box, Qt::Key_Return);
                QTest::keyClick(&box, Qt::Key_Backspace);
                break;
            case 9:
                // Formats change no text.
                cursor.setPosition(position());
                cursor.setPosition(position(), QTextCursor::KeepAnchor);
                cursor.mergeCharFormat([] {
                    QTextCharFormat bold;
                    bold.setFontWeight(QFont::Bold);
                    return bold;
                }());
                break;
            case 10:
                if (random() % 8 == 0) {
                    random() % 2 ? box.clear() : box.setPlainText(randomText(random, static_cast<int>(random() % 300)));
                } else {
                    // Text longer than the box's, which the mirror takes whole.
                    cursor.setPosition(position());
                    cursor.insertText(randomText(random, document.characterCount() + 5));
                }
                break;
            case 11:
                if (held.size() > 2) {
                    held.erase(held.begin());
                }
                held.emplace_back(mirror.snapshot(), std::string());
                held.back().second = readAll(*held.back().first);
                break;
            }
            QCOMPARE(mirror.text(), document.toRawText());
            // Now and then only: a snapshot closes the gap that typing moves.
            if (step % 50 == 0) {
                QCOMPARE(mirror.snapshot()->lineCount(), documentLineCount(document));
                QCOMPARE(readAll(*mirror.snapshot()), narrowed(document.toRawText()));
            }
            for (const auto& [text, bytes] : held) {
                QCOMPARE(readAll(*text), bytes);
            }
        }
    }
};

QTEST_MAIN(TextMirrorTest)
#include "TextMirrorTest.moc"
