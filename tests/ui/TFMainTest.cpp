#include "ui/TFMain.h"

#include "harvest/RunOwner.h"
#include "harvest/TNewThread.h"
#include "tests/ui/ModalCloser.h"
#include "tests/ui/WindowTest.h"
#include "ui/Application.h"
#include "ui/ResultView.h"
#include "ui/SaveFileDialog.h"
#include "ui/TextBytes.h"
#include "ui/TextMirror.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <string>

using namespace talvento;
using talvento::test::ModalCloser;

// Takes the addresses that the program asks the system to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
};

class TFMainTest : public talvento::test::WindowTest
{
    Q_OBJECT

private:
    // Lines [first, first + maxLines) of a box as a run reads them, without their breaks.
    QStringList readLines(TextBox box, std::size_t first, std::size_t maxLines)
    {
        QStringList lines;
        const std::shared_ptr<const BoxText> text = m_window->readText(box);
        if (first >= text->lineCount()) {
            return lines;
        }
        std::string buffer;
        std::vector<std::size_t> ends;
        const std::string_view bytes
            = text->read(text->lineStart(first), text->lineStart(first + std::min(maxLines, text->lineCount() - first)),
                         buffer, ends);
        std::size_t start = 0;
        for (const std::size_t end : ends) {
            std::string_view line = bytes.substr(start, end - start);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.remove_suffix(1);
            }
            lines.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
            start = end;
        }
        return lines;
    }

    // A line as a run reads it: every character outside ASCII one byte of 0x80.
    static QString narrowed(QString line)
    {
        for (QChar& c : line) {
            if (c.unicode() > 0x7F) {
                c = QChar(0x80);
            }
        }
        return line;
    }

    // Drags data onto target and drops it there; whether the drop was taken.
    static bool dragAndDrop(QWidget* target, const QMimeData& data)
    {
        const QPoint where = target->rect().center();
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        if (!enter.isAccepted() || !move.isAccepted()) {
            return false;
        }
        QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // Writes bytes to name below folder, making the folders between.
    static void writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
    {
        QDir(folder.path()).mkpath(QFileInfo(folder.filePath(name)).path());
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // 200,000 lines, 65,536 distinct entries: a Text run long enough to act during. Padding
    // lengthens the lines, and so the run.
    static QString longRunText(int padding = 0)
    {
        QString text;
        const QString pad(padding, u'x');
        for (int i = 0; i < 200000; ++i) {
            text += QStringLiteral("10.%1.%2.1:80%3\n").arg(i / 256 % 256).arg(i % 256).arg(pad);
        }
        return text;
    }

    static QList<QUrl> fileUrls(const QTemporaryDir& folder, const QStringList& names)
    {
        QList<QUrl> urls;
        for (const QString& name : names) {
            urls.append(QUrl::fromLocalFile(folder.filePath(name)));
        }
        return urls;
    }

    // Clicks "Start" (or does what else starts a run) and closes the closing message, returning
    // its text.
    QString runToTheEnd(const std::function<void()>& start = {})
    {
        QString message;
        ModalCloser closer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            QCOMPARE(box->windowTitle(), applicationTitle());
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            message = box->text();
        });
        if (start) {
            start();
        } else {
            click("b_start");
        }
        [&] { QTRY_VERIFY_WITH_TIMEOUT(closer.done(), 10000); }();
        [&] { QTRY_VERIFY(control<QPushButton>("b_start")->isEnabled()); }();
        return message;
    }

private slots:
    void startsInItsInitialState()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Talvento            by Orbisk"));
        QCOMPARE(m_window->size(), QSize(651, 405));
        QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
        QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(control<QRadioButton>("rb_Fo")->isChecked());
        QVERIFY(!control<QPlainTextEdit>("MemoTemp")->isEnabled());
        QVERIFY(control<QPlainTextEdit>("MemoTemp")->toPlainText().isEmpty());
        QVERIFY(results().isEmpty());
        // The clipboard box is never shown: it is no widget at all.
        QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("MemoClTemp")) == nullptr);
        QCOMPARE(panelText(0), QStringLiteral("NOW:"));
        QCOMPARE(panelText(1), QString());
        QCOMPARE(panelText(2), QStringLiteral("TOTAL"));
        QCOMPARE(panelText(3), QStringLiteral("0"));
        const auto* bar = control<QProgressBar>("pb_1");
        QCOMPARE(bar->minimum(), 1);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 1);
        QCOMPARE(m_window->findChild<SaveFileDialog*>(QStringLiteral("SaveDialog1"))->initialDir(),
                 QCoreApplication::applicationDirPath());
    }

    void tabMovesThroughTheControlsInOrder()
    {
        click("rb_te");
        m_window->activateWindow();
        control<ResultView>("MemoHTTP")->setFocus();
        QStringList order;
        for (int i = 0; i < 9; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QStringList expected;
        for (const char* name : {"MemoHTTP", "ButtonSave", "b_SortIP", "b_SortPort", "b_Clear", "MemoTemp", "rb_te",
                                 "b_start", "MemoHTTP"}) {
            expected << QLatin1String(name);
        }
        QCOMPARE(order, expected);
    }

    void sourceChoiceEnablesTheTextBoxAndKeepsItsText()
    {
        auto* memo = control<QPlainTextEdit>("MemoTemp");
        click("rb_te");
        QVERIFY(memo->isEnabled());
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("typed"));
        click("rb_Fo");
        QVERIFY(!memo->isEnabled());
        click("rb_Fo");
        QVERIFY(!memo->isEnabled());
        click("rb_Cl");
        QVERIFY(!memo->isEnabled());
        click("rb_te");
        QVERIFY(memo->isEnabled());
        QCOMPARE(memo->toPlainText(), QStringLiteral("typed"));
    }

    void textRunListsEachNewEntryOnce()
    {
        click("rb_te");
        control<QPlainTextEdit>("MemoTemp")
            ->setPlainText(
                QStringLiteral("10.0.0.1:8080\nagain 10.0.0.1:8080, 1.2.3.4:3128\n\u0661.2.3.4:80 \uff11.2.3.4:80"));
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 2 proxies"));
        QCOMPARE(results(), QStringLiteral("10.0.0.1:8080\n1.2.3.4:3128"));
        QCOMPARE(panelText(1), QStringLiteral("COMPLITED!"));
        QCOMPARE(panelText(3), QStringLiteral("2"));
        QCOMPARE(control<QProgressBar>("pb_1")->maximum(), 3);
        QCOMPARE(control<QProgressBar>("pb_1")->value(), 3);
        // A second run over the same text lists them again.
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 4 proxies"));
    }

    // Pasting and dropping into the Text box insert at the cursor, and one undo takes a paste back.
    void textBoxPastesDropsAndUndoes()
    {
        click("rb_te");
        auto* memo = control<QPlainTextEdit>("MemoTemp");
        m_window->activateWindow();
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("x"));
        QGuiApplication::clipboard()->setText(QStringLiteral("1.1.1.1:1\r\n2.2.2.2:2\r3.3.3.3:3\n"));
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(memo->toPlainText(), QStringLiteral("x1.1.1.1:1\n2.2.2.2:2\n3.3.3.3:3\n"));
        QCOMPARE(documentLineCount(*control<QPlainTextEdit>("MemoTemp")->document()), std::size_t {3});
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo->toPlainText(), QStringLiteral("x"));

        QMimeData data;
        data.setText(QStringLiteral("4.4.4.4:4\n"));
        QWidget* viewport = memo->viewport();
        const QPoint where = memo->cursorRect(QTextCursor(memo->document())).center();
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        QCOMPARE(memo->toPlainText(), QStringLiteral("4.4.4.4:4\nx"));
    }

    // The box's own paste must leave it as Qt's paste leaves a plain text box: the same text and
    // cursor, one undo step that restores it exactly and keeps the typing before it apart, a redo
    // that gives the paste back, and the same lines for a run.
    void textBoxPasteMatchesQtsOwn_data()
    {
        QTest::addColumn<QString>("before");
        // Where the selection starts and ends in the text before.
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("pasted");
        QString many;
        for (int i = 0; i < 3000; ++i) {
            many += QStringLiteral("%1.2.3.4:%2 text\r\n").arg(i % 256).arg(i);
        }
        QTest::newRow("empty box, CR LF and a lone CR")
            << QString() << 0 << 0 << QStringLiteral("1.1.1.1:1\r\n2.2.2.2:2\r3.3.3.3:3\n");
        QTest::newRow("within a line, no break at the end")
            << QStringLiteral("abc\ndef\n") << 5 << 5 << QStringLiteral("x\n\ny");
        QTest::newRow("at a line's start") << QStringLiteral("abc\ndef") << 4 << 4 << QStringLiteral("9.9.9.9:9\n");
        QTest::newRow("over a selection across lines")
            << QStringLiteral("abc\ndef\nghi") << 1 << 9 << QStringLiteral("\n\u2028\n");
        QTest::newRow("over a selection made backwards")
            << QStringLiteral("abc\ndef\nghi") << 9 << 1 << QStringLiteral("x");
        QTest::newRow("one line, at the end") << QStringLiteral("abc") << 3 << 3 << QStringLiteral("1.2.3.4:5");
        QTest::newRow("thousands of lines, in the middle") << QStringLiteral("head\ntail") << 5 << 5 << many;
    }

    void textBoxPasteMatchesQtsOwn()
    {
        QFETCH(QString, before);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(QString, pasted);
        click("rb_te");
        auto* memo = control<QPlainTextEdit>("MemoTemp");
        QPlainTextEdit plain;
        plain.setLineWrapMode(QPlainTextEdit::NoWrap);
        plain.resize(memo->size());
        plain.show();
        const std::array<QPlainTextEdit*, 2> boxes {memo, &plain};
        const auto keys = [&boxes](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            for (QPlainTextEdit* box : boxes) {
                QTest::keyClick(box, key, modifiers);
            }
        };
        // The raw text keeps the line separators apart from the block ends.
        const auto state = [](const QPlainTextEdit* box) {
            const QTextCursor cursor = box->textCursor();
            return QStringLiteral("%1 blocks, cursor %2-%3: ")
                       .arg(box->document()->blockCount())
                       .arg(cursor.anchor())
                       .arg(cursor.position())
                + box->document()->toRawText();
        };
        // A "t" typed at the position comes first; the paste then goes over the selection from
        // the anchor to the typed "t", or right after it.
        for (QPlainTextEdit* box : boxes) {
            box->setPlainText(before);
            QTextCursor cursor(box->document());
            cursor.setPosition(position);
            box->setTextCursor(cursor);
            QTest::keyClicks(box, QStringLiteral("t"));
            cursor.setPosition(anchor <= position ? anchor : anchor + 1);
            cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
            box->setTextCursor(cursor);
        }
        const QString typed = memo->toPlainText();
        QGuiApplication::clipboard()->setText(pasted);
        keys(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(state(memo), state(&plain));
        QVERIFY(memo->toPlainText() != typed);
        const QString afterPaste = memo->toPlainText();

        // A run reads the blocks of Qt's box; an empty last block is no line.
        QStringList lines;
        for (QTextBlock block = plain.document()->firstBlock(); block.isValid(); block = block.next()) {
            lines.append(narrowed(block.text()));
        }
        if (lines.last().isEmpty()) {
            lines.removeLast();
        }
        QCOMPARE(documentLineCount(*control<QPlainTextEdit>("MemoTemp")->document()),
                 static_cast<std::size_t>(lines.size()));
        QCOMPARE(readLines(TextBox::MemoTemp, 0, static_cast<std::size_t>(lines.size()) + 1), lines);

        keys(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(state(memo), state(&plain));
        QCOMPARE(memo->toPlainText(), typed);
        keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(state(memo), state(&plain));
        QCOMPARE(memo->toPlainText(), afterPaste);
        QCOMPARE(readLines(TextBox::MemoTemp, 0, static_cast<std::size_t>(lines.size()) + 1), lines);

        // Typing after the paste, and taking it all back step by step (Qt joins typing right after
        // a paste's last line to the paste).
        QTest::keyClicks(memo, QStringLiteral("q"));
        QTest::keyClicks(&plain, QStringLiteral("q"));
        QCOMPARE(state(memo), state(&plain));
        for (int step = 0; step < 3; ++step) {
            keys(Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(state(memo), state(&plain));
        }
        QCOMPARE(memo->toPlainText(), before);
    }

    // A run reads a box batch by batch; every read must see the box as it is at that moment.
    void readsSeeTheBoxAsItIsAtEachRead()
    {
        auto* memo = control<QPlainTextEdit>("MemoTemp");
        // An empty line, and a line break within a line (U+2028: in UTF-8 one byte away from the
        // paragraph separator); the empty last block is no line.
        memo->setPlainText(QStringLiteral("1.1.1.1:1\n\n\u00e9\u2028x\n4.4.4.4:4\n"));
        QCOMPARE(documentLineCount(*control<QPlainTextEdit>("MemoTemp")->document()), std::size_t {4});
        QCOMPARE(readLines(TextBox::MemoTemp, 0, 2), QStringList({QStringLiteral("1.1.1.1:1"), QString()}));
        QTextCursor(memo->document()->findBlockByNumber(3)).insertText(QStringLiteral("9."));
        QCOMPARE(readLines(TextBox::MemoTemp, 2, 5),
                 QStringList({narrowed(QStringLiteral("\u00e9\u2028x")), QStringLiteral("9.4.4.4.4:4")}));
        QCOMPARE(readLines(TextBox::MemoTemp, 4, 5), QStringList());
        QCOMPARE(readLines(TextBox::MemoTemp, 1, 1), QStringList({QString()}));
    }

    void emptyTextRunStillEndsWithTheMessage()
    {
        click("rb_te");
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 0 proxies"));
        QCOMPARE(panelText(1), QStringLiteral("COMPLITED!"));
        QCOMPARE(control<QProgressBar>("pb_1")->value(), 1);
    }

    void clipboardRunsNeverJoinTwoPastes()
    {
        click("rb_Cl");
        QGuiApplication::clipboard()->setText(QStringLiteral("1.2.3.4:80"));
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 1 proxies"));
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 2 proxies"));
        QCOMPARE(results(), QStringLiteral("1.2.3.4:80\n1.2.3.4:80"));
        QCOMPARE(readLines(TextBox::MemoClTemp, 0, 9),
                 QStringList({QStringLiteral("1.2.3.4:80"), QStringLiteral("1.2.3.4:80")}));
        // A paste that ends in a line break needs none in between.
        QGuiApplication::clipboard()->setText(QStringLiteral("5.6.7.8:81\r\n"));
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 4 proxies"));
        QCOMPARE(
            readLines(TextBox::MemoClTemp, 0, 9),
            QStringList({QStringLiteral("1.2.3.4:80"), QStringLiteral("1.2.3.4:80"), QStringLiteral("5.6.7.8:81")}));
    }

    // A NUL ends its own paste, as in a text box; the next copy is still found.
    void clipboardPasteEndsAtItsNul()
    {
        click("rb_Cl");
        QGuiApplication::clipboard()->setText(QString::fromLatin1("1.2.3.4:80\0 9.9.9.9:99", 22));
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 1 proxies"));
        QCOMPARE(results(), QStringLiteral("1.2.3.4:80"));
        QGuiApplication::clipboard()->setText(QStringLiteral("5.6.7.8:81"));
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 3 proxies"));
        QCOMPARE(results(), QStringLiteral("1.2.3.4:80\n1.2.3.4:80\n5.6.7.8:81"));
        QCOMPARE(readLines(TextBox::MemoClTemp, 0, 9),
                 QStringList({QStringLiteral("1.2.3.4:80"), QStringLiteral("5.6.7.8:81")}));
    }

    void folderRunReadsThePickedTree()
    {
        QTemporaryDir folder;
        writeFile(folder, QStringLiteral("a.txt"), "1.1.1.1:1\r\n2.2.2.2:2");
        writeFile(folder, QStringLiteral("sub/b.HTML"), "<td>2.2.2.2:2</td><td>3.3.3.3:3</td>");
        writeFile(folder, QStringLiteral("c.csv"), "no addresses at all");
        writeFile(folder, QStringLiteral("skip.doc"), "4.4.4.4:4 is not read");
        answerPicker(folder.path());
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 3 proxies"));
#ifdef Q_OS_WIN
        // Windows lists a folder in an order of its own.
        QStringList found = results().split(QLatin1Char('\n'));
        found.sort();
        QCOMPARE(found.join(QLatin1Char('\n')), QStringLiteral("1.1.1.1:1\n2.2.2.2:2\n3.3.3.3:3"));
#else
        QCOMPARE(results(), QStringLiteral("1.1.1.1:1\n2.2.2.2:2\n3.3.3.3:3"));
#endif
        QCOMPARE(control<QProgressBar>("pb_1")->maximum(), 3);
        QCOMPARE(control<QProgressBar>("pb_1")->value(), 3);
    }

    // The picker cancelled, or a folder without a source file: "Start" comes back, no message.
    void folderRunEndsEarlyWithoutAMessage_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("activity");
        QTest::newRow("picker cancelled") << true << QString();
        QTest::newRow("no source file") << false << QStringLiteral("Create source-list of files!");
    }
    void folderRunEndsEarlyWithoutAMessage()
    {
        QFETCH(bool, cancelled);
        QFETCH(QString, activity);
        QTemporaryDir empty;
        answerPicker(cancelled ? std::nullopt : std::optional<QString>(empty.path()));
        ModalCloser closer({});
        click("b_start");
        QTRY_VERIFY(control<QPushButton>("b_start")->isEnabled());
        QTest::qWait(50);
        QVERIFY(!closer.done());
        QCOMPARE(panelText(1), activity);
    }

    // A run over one item leaves the bar full, as every run ends, not half drawn as Qt draws a range
    // of one value; the next run's start empties it.
    void oneItemRunLeavesTheBarFull()
    {
        auto* bar = control<QProgressBar>("pb_1");
        const auto looksLike = [bar](int value) {
            QProgressBar twin(bar->parentWidget());
            twin.setStyleSheet(bar->styleSheet());
            twin.setTextVisible(bar->isTextVisible());
            twin.setGeometry(bar->geometry());
            twin.setRange(1, 2);
            twin.setValue(value);
            return bar->grab().toImage() == twin.grab().toImage();
        };
        click("rb_te");
        control<QPlainTextEdit>("MemoTemp")->setPlainText(QStringLiteral("1.2.3.4:80"));
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 1 proxies"));
        QCOMPARE(bar->maximum(), 1);
        QVERIFY(looksLike(2));
        click("rb_Fo");
        answerPicker(std::nullopt);
        click("b_start");
        QTRY_VERIFY(control<QPushButton>("b_start")->isEnabled());
        QVERIFY(looksLike(1));
    }

    // Dropped files and folders are harvested in their order: a folder by the folder rules, a file
    // whatever its name and size.
    void droppedFilesAndFoldersAreAFolderRun()
    {
        QTemporaryDir folder;
        writeFile(folder, QStringLiteral("tree/a.txt"), "1.1.1.1:1 and 2.2.2.2:2");
        writeFile(folder, QStringLiteral("tree/skip.doc"), "4.4.4.4:4 is not read");
        writeFile(folder, QStringLiteral("notes.log"), "2.2.2.2:2");
        writeFile(folder, QStringLiteral("t.txt"), "3.3.3.3:3");
        click("rb_te");
        QMimeData data;
        data.setUrls(fileUrls(folder,
                              {QStringLiteral("notes.log"), QStringLiteral("tree"), QStringLiteral("t.txt"),
                               QStringLiteral("gone.txt")}));
        bool taken = false;
        QCOMPARE(runToTheEnd([&] { taken = dragAndDrop(m_window.get(), data); }),
                 QStringLiteral("Parsed 3 proxies\n1 file could not be read"));
        QVERIFY(taken);
        QCOMPARE(results(), QStringLiteral("2.2.2.2:2\n1.1.1.1:1\n3.3.3.3:3"));
        QVERIFY(control<QRadioButton>("rb_Fo")->isChecked());
        QVERIFY(!control<QPlainTextEdit>("MemoTemp")->isEnabled());
        QCOMPARE(control<QProgressBar>("pb_1")->maximum(), 4);
        QCOMPARE(panelText(1), QStringLiteral("COMPLITED!"));

        // Dropped on the Text box, files are a run too, not text.
        click("rb_te");
        data.setUrls(fileUrls(folder, {QStringLiteral("t.txt")}));
        QCOMPARE(runToTheEnd([&] { taken = dragAndDrop(control<QPlainTextEdit>("MemoTemp")->viewport(), data); }),
                 QStringLiteral("Parsed 4 proxies"));
        QVERIFY(taken);
        QVERIFY(control<QPlainTextEdit>("MemoTemp")->toPlainText().isEmpty());

        // A folder that holds no source is harvested all the same: the drop ends in sight.
        writeFile(folder, QStringLiteral("nothing/skip.doc"), "4.4.4.4:4 is not read");
        data.setUrls(fileUrls(folder, {QStringLiteral("nothing")}));
        QCOMPARE(runToTheEnd([&] { taken = dragAndDrop(m_window.get(), data); }), QStringLiteral("Parsed 4 proxies"));
        QVERIFY(taken);
        QCOMPARE(panelText(1), QStringLiteral("COMPLITED!"));
    }

    // A window starved of time takes the answer to a closing message, a click on "Clear" and the next
    // drop in one go, while the closing message's event loop is still on the stack: the next drop is
    // a run of its own all the same, with its own closing message.
    void dropTakenTogetherWithTheLastClosingMessagesAnswer()
    {
        QTemporaryDir folder;
        writeFile(folder, QStringLiteral("tree/a.txt"), "1.1.1.1:1 and 2.2.2.2:2");
        writeFile(folder, QStringLiteral("dump.log"), "5.6.7.8:80");
        writeFile(folder, QStringLiteral("two.txt"), "7.7.7.7:77");
        QMimeData tree;
        tree.setUrls(fileUrls(folder, {QStringLiteral("tree")}));
        QMimeData two;
        two.setUrls(fileUrls(folder, {QStringLiteral("dump.log"), QStringLiteral("two.txt")}));
        QStringList messages;
        bool taken = false;
        // The second message may come up where the first was, so a closer of its own answers it.
        std::unique_ptr<ModalCloser> second;
        ModalCloser first([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            messages << box->text();
            QMetaObject::invokeMethod(
                box,
                [&, box] {
                    box->button(QMessageBox::Ok)->click();
                    click("b_Clear");
                    second = std::make_unique<ModalCloser>(
                        [&](QWidget* next) { messages << qobject_cast<QMessageBox*>(next)->text(); });
                    taken = dragAndDrop(m_window.get(), two);
                },
                Qt::QueuedConnection);
        });
        QVERIFY(dragAndDrop(m_window.get(), tree));
        QTRY_VERIFY_WITH_TIMEOUT(second != nullptr && second->done(), 10000);
        QVERIFY(taken);
        QCOMPARE(messages, QStringList({QStringLiteral("Parsed 2 proxies"), QStringLiteral("Parsed 2 proxies")}));
        QCOMPARE(results(), QStringLiteral("5.6.7.8:80\n7.7.7.7:77"));
        QTRY_VERIFY(control<QPushButton>("b_start")->isEnabled());
    }

    // Neither a web address nor text is a source for the window; files wait until no run goes on.
    void dropsThatTheWindowRefuses()
    {
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://orbisk.example/list.txt"))});
        web.setText(QStringLiteral("1.2.3.4:80"));
        QVERIFY(!dragAndDrop(m_window.get(), web));

        QTemporaryDir folder;
        writeFile(folder, QStringLiteral("a.txt"), "5.5.5.5:5");
        QMimeData files;
        files.setUrls(fileUrls(folder, {QStringLiteral("a.txt")}));
        click("rb_te");
        control<QPlainTextEdit>("MemoTemp")->setPlainText(longRunText());
        QString message;
        ModalCloser closer([&](QWidget* modal) { message = qobject_cast<QMessageBox*>(modal)->text(); });
        click("b_start");
        QVERIFY(!dragAndDrop(m_window.get(), files));
        QVERIFY(!dragAndDrop(control<QPlainTextEdit>("MemoTemp")->viewport(), files));
        QVERIFY(control<QRadioButton>("rb_te")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(closer.done(), 20000);
        QCOMPARE(message, QStringLiteral("Parsed 65536 proxies"));
        QVERIFY(!results().contains(QStringLiteral("5.5.5.5:5")));
    }

    void startIsDisabledAtOnceAndASecondClickStartsNothing()
    {
        click("rb_te");
        control<QPlainTextEdit>("MemoTemp")->setPlainText(QStringLiteral("1.2.3.4:80"));
        ModalCloser closer({});
        click("b_start");
        QVERIFY(!control<QPushButton>("b_start")->isEnabled());
        click("b_start");
        QTRY_VERIFY(closer.done());
        QTRY_VERIFY(control<QPushButton>("b_start")->isEnabled());
        QTest::qWait(50);
        QCOMPARE(results(), QStringLiteral("1.2.3.4:80"));
    }

    void closingDuringARunEndsItQuietly()
    {
        click("rb_te");
        control<QPlainTextEdit>("MemoTemp")->setPlainText(longRunText(100));
        // The window goes as soon as the first entries show, while the run reads on: a run is
        // too quick to wait for with a test's polling.
        bool wentDuringTheRun = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&] {
            if (m_window != nullptr && QApplication::activeModalWidget() == nullptr
                && !control<ResultView>("MemoHTTP")->store().empty()) {
                wentDuringTheRun = RunOwner::program().threads() >= 1 && !control<QPushButton>("b_start")->isEnabled();
                m_window.reset();
            }
        });
        // A run that ended first shows its closing message; the test then fails instead of waiting.
        ModalCloser closer({});
        watch.start(0);
        click("b_start");
        QTRY_VERIFY(m_window == nullptr);
        QVERIFY(wentDuringTheRun);
        // The worker wakes, finds the window gone and ends; nothing reaches a destroyed window.
        QTRY_COMPARE_WITH_TIMEOUT(RunOwner::program().threads(), std::size_t {0}, 10000);
    }

    void runThatCannotStartEndsTheClickWithTheErrorBox()
    {
        click("rb_te");
        control<QPlainTextEdit>("MemoTemp")->setPlainText(QStringLiteral("1.2.3.4:80"));
        TNewThread::failNextStart();
        QString shown;
        ModalCloser closer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->windowTitle(), applicationTitle());
            shown = box->text();
        });
        click("b_start");
        QTRY_VERIFY(closer.done());
        QCOMPARE(shown, QStringLiteral("Resource temporarily unavailable."));
        QVERIFY(control<QPushButton>("b_start")->isEnabled());
        // The worker that got no thread is gone, and the next click runs as ever.
        QTRY_COMPARE(RunOwner::program().threads(), std::size_t {0});
        QVERIFY(results().isEmpty());
        QCOMPARE(runToTheEnd(), QStringLiteral("Parsed 1 proxies"));
    }

    void statusBarPanelsStandAtTheirSpans()
    {
        const auto* bar = control<QStatusBar>("SB");
        QCOMPARE(bar->geometry(), QRect(0, 386, 651, 19));
        const int edges[] = {0, 40, 520, 565, 651};
        for (int i = 0; i < 4; ++i) {
            const QRect span = control<QLabel>(QStringLiteral("SB_Panel%1").arg(i).toLatin1().constData())->geometry();
            QCOMPARE(span, QRect(QPoint(edges[i], 0), QPoint(edges[i + 1] - 1, bar->height() - 1)));
        }
    }

    void linkLabelOpensOnAPressAndAReleaseOnIt_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QPoint>("releasedAt");
        QTest::addColumn<bool>("opens");
        QTest::newRow("click on it") << Qt::LeftButton << QPoint(3, 3) << true;
        QTest::newRow("released beside it") << Qt::LeftButton << QPoint(-20, 3) << false;
        QTest::newRow("released below it") << Qt::LeftButton << QPoint(3, 40) << false;
        QTest::newRow("right button") << Qt::RightButton << QPoint(3, 3) << false;
    }
    void linkLabelOpensOnAPressAndAReleaseOnIt()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QPoint, releasedAt);
        QFETCH(bool, opens);
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        auto* label = control<QLabel>("Label2");
        QTest::mousePress(label, button, {}, QPoint(3, 3));
        QTest::mouseRelease(label, button, {}, releasedAt);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.opened.size(), opens ? 1 : 0);
    }

    void errorBoxTextAndTitle()
    {
        QCOMPARE(applicationTitle(QStringLiteral("/opt/x/MyTool.Beta.exe")), QStringLiteral("Mytool"));
        QCOMPARE(applicationTitle(QStringLiteral("/usr/bin/talvento")), QStringLiteral("talvento"));
        QCOMPARE(errorBoxText(QStringLiteral("Stream write error")), QStringLiteral("Stream write error."));
        QCOMPARE(errorBoxText(QStringLiteral("Done.")), QStringLiteral("Done."));
        QCOMPARE(errorBoxText(QStringLiteral("Odd!")), QStringLiteral("Odd!"));
    }
};

QTEST_MAIN(TFMainTest)
#include "TFMainTest.moc"
