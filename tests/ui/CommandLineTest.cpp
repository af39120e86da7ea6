/*
 * Feeds the same input to the window and to the talvento-harvest program and requires
 * byte-identical saved files. A test gives the window its text or folder, runs it to the end and
 * saves the list through the dialog; then harvest() runs the program with its own output file, and
 * the two files are compared. Both files lie in m_work, which the tests share, under other names
 * in each test. The check for more than three line breaks keeps two equally missing or nearly
 * empty files from passing as a match.
 */
#include "tests/ui/ModalCloser.h"
#include "tests/ui/WindowTest.h"
#include "ui/TextBytes.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <string>

using namespace talvento;
using talvento::test::ModalCloser;
using talvento::test::ModalScript;
using talvento::test::ModalStep;

// The command line and the window side by side: the same input gives the same saved file.
class CommandLineTest : public talvento::test::WindowTest
{
    Q_OBJECT

private:
    void runToTheEnd()
    {
        // The closer has to be polling before the click, as the run may open its window at once.
        // It takes any kind of modal window and presses OK on a message box.
        ModalCloser closer({});
        click("b_start");
        // done() turns true when the window is picked up, before its queued close; the wait for
        // the start button covers the rest of the run.
        QTRY_VERIFY_WITH_TIMEOUT(closer.done(), 20000);
        QTRY_VERIFY(control<QPushButton>("b_start")->isEnabled());
    }

    // Saves the window's list through its dialog, as a user would, to a new file.
    void saveWindowList(const QString& path)
    {
        // The second step answers the question asked for a new file, so path must not exist yet.
        // Without that question done() stays false and the wait fails.
        ModalScript script(
            {{ModalStep::Kind::Dialog,
              [path](QWidget* modal) { modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path); },
              QMessageBox::Ok, false},
             {ModalStep::Kind::MessageBox, {}, QMessageBox::Yes, false}});
        click("ButtonSave");
        QTRY_VERIFY(script.done());
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // Runs talvento-harvest with arguments and input; its exit status.
    static int harvest(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess process;
        process.start(QStringLiteral(TALVENTO_HARVEST_CLI), arguments);
        // -1 stands for a program that did not start or did not exit normally, so neither can pass
        // for exit code 0.
        if (!process.waitForStarted()) {
            return -1;
        }
        process.write(input);
        // Signals the end of input; a program that reads standard input to its end would otherwise
        // keep waiting.
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Lines of candidates and near-candidates: numbers of every length, separators that end a
    // candidate or do not, every kind of line break, and letters outside ASCII.
    static QByteArray generatedText(unsigned seed, int lines)
    {
        // The standard fixes what mt19937 yields for a seed, and pick takes a plain remainder, not
        // a library distribution whose results may differ. A seed therefore names one text, and a
        // failing row can be repeated.
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        // Repeats weight the draw: five of twelve are dots and two are colons, so shapes close to
        // an address with a port come up often.
        static const char* const Separators[] = {".", ".", ".", ".", ".", ":", ":", " ", "\t", "x", ",", "é"};
        static const char* const Breaks[] = {"\n", "\r\n", "\r"};
        std::string text;
        for (int line = 0; line < lines; ++line) {
            const int pieces = pick(24);
            for (int i = 0; i < pieces; ++i) {
                // Mostly short numbers, now and then a long one or a large one.
                const int digits = pick(10) == 0 ? 1 + pick(7) : 1 + pick(3);
                for (int d = 0; d < digits; ++d) {
                    // One time in three the first digit is forced to 2, so three-digit numbers
                    // often fall on both sides of 255, such as 249 and 256. Otherwise it may be 0,
                    // which gives leading zeros.
                    text.push_back(static_cast<char>('0' + (d == 0 && pick(3) == 0 ? 2 : pick(10))));
                }
                // 12 is the size of Separators, as 3 below is that of Breaks; a change to either
                // array must change its number too.
                text.append(Separators[pick(12)]);
            }
            text.append(Breaks[pick(3)]);
        }
        return QByteArray::fromStdString(text);
    }

    QTemporaryDir m_work;

private slots:
    void textRunAndStandardInputGiveTheSameFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("sortButton");
        QTest::addColumn<QString>("sortKey");
        // Holds a lone CR, a CRLF, an empty line, a repeated entry, leading zeros, 256 as an
        // address part, ports 65535 and 65536, a second colon and a fifth address part. The row
        // does not fix what becomes of each, only that both sides agree.
        const QByteArray breaks = "1.1.1.1:1\r2.2.2.2:2\r\n3.3.3.3:3\n\n1.1.1.1:1 010.0.0.1:08080\r\n"
                                  "256.1.1.1:80 1.1.1.1:65536 9.9.9.9:65535 1.2.3.4:5:6 1.2.3.4.5:6\n";
        QTest::addRow("line breaks and bounds") << breaks << QString() << QString();
        const QByteArray generated = generatedText(11, 4000);
        QTest::addRow("generated") << generated << QString() << QString();
        QTest::addRow("generated, by IP") << generated << QStringLiteral("b_SortIP") << QStringLiteral("ip");
        QTest::addRow("generated, by port") << generated << QStringLiteral("b_SortPort") << QStringLiteral("port");
    }

    void textRunAndStandardInputGiveTheSameFile()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, sortButton);
        QFETCH(QString, sortKey);
        click("rb_te");
        control<QPlainTextEdit>("MemoTemp")->setPlainText(fromBytes(text.toStdString()));
        runToTheEnd();
        if (!sortButton.isEmpty()) {
            click(sortButton.toLatin1().constData());
        }
        const QString windowFile = m_work.filePath(QStringLiteral("window.txt"));
        // The data rows share this name, and a file left by the row before would keep the question
        // for a new file from coming up.
        QFile::remove(windowFile);
        saveWindowList(windowFile);

        const QString cliFile = m_work.filePath(QStringLiteral("cli.txt"));
        QStringList arguments {QStringLiteral("-o"), cliFile};
        if (!sortKey.isEmpty()) {
            arguments << QStringLiteral("--sort") << sortKey;
        }
        // The program reads the raw bytes, while the window gets them through fromBytes and the
        // text box, so line breaks and the non-ASCII separator must come out alike on both ways.
        QCOMPARE(harvest(arguments, text), 0);
        QVERIFY(contents(windowFile).count('\n') > 3);
        QCOMPARE(contents(cliFile), contents(windowFile));
    }

    void folderRunAndFolderPathGiveTheSameFile()
    {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        QVERIFY(dir.mkpath(QStringLiteral("sub/deeper")) && dir.mkpath(QStringLiteral(".hidden")));
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        // The files vary in suffix, letter case, depth and hidden folder. Whole outputs are
        // compared, so both sides must agree on which files count and on the order of the results.
        write(QStringLiteral("a.txt"), generatedText(1, 500));
        write(QStringLiteral("B.CSV"), generatedText(2, 500));
        write(QStringLiteral("sub/page.html"), generatedText(3, 500));
        write(QStringLiteral("sub/deeper/z.mht"), generatedText(4, 500));
        write(QStringLiteral("sub/notes.doc"), generatedText(5, 50));
        write(QStringLiteral(".hidden/c.txt"), generatedText(6, 50));
        // No line break at the end: here the entry ends with the file.
        write(QStringLiteral("small.txt"), "1.2.3.4:80");

        answerPicker(folder.path());
        runToTheEnd();
        const QString windowFile = m_work.filePath(QStringLiteral("window-folder.txt"));
        saveWindowList(windowFile);
        const QString cliFile = m_work.filePath(QStringLiteral("cli-folder.txt"));
        // Uses the joined --output= form, where the text test passes -o and the path as two
        // arguments.
        QCOMPARE(harvest({QStringLiteral("--output=") + cliFile, folder.path()}), 0);
        QVERIFY(contents(windowFile).count('\n') > 3);
        QCOMPARE(contents(cliFile), contents(windowFile));
    }
};

QTEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
