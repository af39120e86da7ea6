/*
 * Drives the sort, clear and save buttons of the main window over a list set by hand, and checks
 * the list, the count in panel 3 and the bytes of the saved file. Save tests hand clickSave() the
 * steps for the modal windows in the order they come up: the file dialog, a question or an error
 * box, and the dialog again where it stays open. Steps and windows must match one to one, or the
 * wait for the script fails. Whether a path already exists decides whether a question is due.
 */
#include "tests/ui/ModalCloser.h"
#include "tests/ui/WindowTest.h"
#include "ui/Application.h"
#include "ui/ResultView.h"
#include "ui/TFMain.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace talvento;
using talvento::test::ModalCloser;
using talvento::test::ModalScript;
using talvento::test::ModalStep;

class ResultButtonsTest : public talvento::test::WindowTest
{
    Q_OBJECT

private:
    QString count() const { return panelText(3); }
    // Replaces the list behind the view's back and then announces it with linesReplaced(). The
    // text comes without a final line break, which is added here; for an empty text the store gets
    // a lone break, and the empty rows expect that to count as no entry.
    void setResults(const QString& text)
    {
        auto* view = control<ResultView>("MemoHTTP");
        view->store().clear();
        view->store().appendLines(text.toStdString() + '\n');
        view->linesReplaced();
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Answers the save dialog with path.
    static ModalStep chooseFile(const QString& path)
    {
        // The OK value has no effect on a dialog that is no message box; the final false makes the
        // script accept it.
        return {ModalStep::Kind::Dialog,
                [path](QWidget* modal) {
                    auto* dialog = qobject_cast<QFileDialog*>(modal);
                    QVERIFY(dialog != nullptr);
                    QCOMPARE(dialog->windowTitle(), QStringLiteral("Select a file name to save"));
                    // As a user types it into the name field.
                    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    QVERIFY(name != nullptr);
                    name->setText(path);
                },
                QMessageBox::Ok, false};
    }
    // Takes its turn only when a message box is up, so a file dialog still closing is not mistaken
    // for it. After the answer No the file dialog is back and needs a step of its own.
    static ModalStep question(QMessageBox::StandardButton answer)
    {
        return {ModalStep::Kind::MessageBox, [](QWidget*) {}, answer, false};
    }

    void clickSave(std::vector<ModalStep> steps)
    {
        // The click may not return until the dialog has closed, so the script's timer must already
        // be running.
        ModalScript script(std::move(steps));
        click("ButtonSave");
        QTRY_VERIFY(script.done());
        // The script counts a window as answered before it closes, so wait until none is left
        // before looking at files.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    }

    QTemporaryDir m_folder;

private slots:
    void sortsRewriteTheListAndTheCount_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("lines");
        const QString example
            = QStringLiteral("9.1.1.1:80\n10.0.0.1:8080\n1.2.3.45:80\n1.2.3.4:3128\n9.1.1.1:80\n1.2.3.4:80");
        QTest::addRow("by IP") << "b_SortIP" << example
                               << "1.2.3.4:3128\n1.2.3.4:80\n1.2.3.45:80\n10.0.0.1:8080\n9.1.1.1:80"
                               << "5";
        QTest::addRow("by port") << "b_SortPort" << example
                                 << "9.1.1.1:80\n1.2.3.45:80\n9.1.1.1:80\n1.2.3.4:80\n1.2.3.4:3128\n10.0.0.1:8080"
                                 << "6";
        QTest::addRow("by port, leading zeros") << "b_SortPort"
                                                << "5.5.5.5:80\n6.6.6.6:080\n7.7.7.7:9"
                                                << "7.7.7.7:9\n5.5.5.5:80\n6.6.6.6:080"
                                                << "3";
        QTest::addRow("empty by IP") << "b_SortIP"
                                     << ""
                                     << ""
                                     << "0";
        QTest::addRow("empty by port") << "b_SortPort"
                                       << ""
                                       << ""
                                       << "0";
    }
    void sortsRewriteTheListAndTheCount()
    {
        QFETCH(QString, button);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, lines);
        setResults(before);
        // The temporary byte array lives until the end of the full statement, so the pointer is
        // valid throughout the click.
        click(button.toLatin1().constData());
        QCOMPARE(results(), after);
        QCOMPARE(count(), lines);
        // Sorting again changes nothing.
        click(button.toLatin1().constData());
        QCOMPARE(results(), after);
    }

    void entriesOfALaterRunComeAfterTheSortedOnes()
    {
        setResults(QStringLiteral("9.9.9.9:9\n1.1.1.1:1"));
        click("b_SortIP");
        click("rb_te");
        control<QPlainTextEdit>("MemoTemp")->setPlainText(QStringLiteral("5.5.5.5:5"));
        ModalCloser closer({});
        click("b_start");
        QTRY_VERIFY(closer.done());
        QCOMPARE(results(), QStringLiteral("1.1.1.1:1\n9.9.9.9:9\n5.5.5.5:5"));
        QCOMPARE(count(), QStringLiteral("3"));
    }

    void clearEmptiesTheListAndZeroesTheCount()
    {
        setResults(QStringLiteral("1.1.1.1:1\n2.2.2.2:2"));
        // The sort brings the count to 2 first, so the zero after the click on b_Clear is a
        // visible change.
        click("b_SortPort");
        QCOMPARE(count(), QStringLiteral("2"));
        click("b_Clear");
        QVERIFY(results().isEmpty());
        QCOMPARE(count(), QStringLiteral("0"));
    }

    void saveWritesEachLineWithCrLf()
    {
        setResults(QStringLiteral("1.2.3.4:80\n5.6.7.8:3128"));
        const QString path = m_folder.filePath(QStringLiteral("list.txt"));
        // A new file: the dialog asks first.
        clickSave({chooseFile(path), question(QMessageBox::Yes)});
        // The view joins entries with a bare line feed, while the file has CR LF after each, the
        // last one included.
        QCOMPARE(contents(path), QByteArray("1.2.3.4:80\r\n5.6.7.8:3128\r\n"));
        QCOMPARE(results(), QStringLiteral("1.2.3.4:80\n5.6.7.8:3128"));

        // An existing, longer file is replaced whole, without a question.
        QFile longer(path);
        QVERIFY(longer.open(QIODevice::WriteOnly));
        // 1000 bytes against the 11 of the new content: any remainder of the old file would show
        // in the comparison.
        longer.write(QByteArray(1000, 'x'));
        // Closing flushes the bytes to disk before the window writes the same path.
        longer.close();
        setResults(QStringLiteral("9.9.9.9:9"));
        clickSave({chooseFile(path)});
        QCOMPARE(contents(path), QByteArray("9.9.9.9:9\r\n"));
        // The dialog offers the path accepted last.
        clickSave({{ModalStep::Kind::Dialog,
                    [&](QWidget* modal) {
                        auto* dialog = qobject_cast<QFileDialog*>(modal);
                        QCOMPARE(dialog->selectedFiles().value(0), path);
                    },
                    QMessageBox::Ok, true}});
    }

    void answeringNoKeepsTheDialogOpen()
    {
        setResults(QStringLiteral("1.2.3.4:80"));
        const QString path = m_folder.filePath(QStringLiteral("new.txt"));
        // Three windows for one click: the dialog, the question answered No, and the same dialog
        // once more. It counts as new because the question came up in between, and cancelling it
        // ends the save.
        clickSave({chooseFile(path), question(QMessageBox::No),
                   ModalStep {ModalStep::Kind::Dialog, {}, QMessageBox::Ok, true}});
        QVERIFY(!QFile::exists(path));
    }

    void aMissingFolderIsRefusedByTheDialog()
    {
        setResults(QStringLiteral("1.2.3.4:80"));
        // The folder "missing" is not created. The dialog answers with a message box of its own
        // and stays open, so a third step has to cancel it.
        const QString path = m_folder.filePath(QStringLiteral("missing/new.txt"));
        clickSave({chooseFile(path), ModalStep {ModalStep::Kind::MessageBox, {}, QMessageBox::Ok, false},
                   ModalStep {ModalStep::Kind::Dialog, {}, QMessageBox::Ok, true}});
        QVERIFY(!QFile::exists(path));
    }

    void firstDialogShowsTheProgramFolderAndOffersProxiesTxt()
    {
        setResults(QStringLiteral("1.2.3.4:80"));
        clickSave({{ModalStep::Kind::Dialog,
                    [](QWidget* modal) {
                        auto* dialog = qobject_cast<QFileDialog*>(modal);
                        // No file has been accepted before in this test, so the starting folder
                        // and name are the defaults, not a remembered path.
                        QCOMPARE(dialog->directory().absolutePath(),
                                 QDir(QCoreApplication::applicationDirPath()).absolutePath());
                        QCOMPARE(dialog->selectedFiles().value(0),
                                 QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("proxies.txt")));
                    },
                    QMessageBox::Ok, true}});
    }

    void emptyListOpensNoDialog()
    {
        // Besides detecting a dialog, the closer would answer it, so an unexpected one could not
        // block the test.
        ModalCloser closer({});
        click("ButtonSave");
        // The closer polls every 5 ms, so 100 ms leaves room for about twenty looks.
        QTest::qWait(100);
        QVERIFY(!closer.done());
    }

    void failureShowsTheErrorBoxAndChangesNothing()
    {
        setResults(QStringLiteral("1.2.3.4:80"));
        // 7 does not fit a list of one entry, so a count that was recomputed during the failed
        // save would be noticed.
        control<QLabel>("SB_Panel3")->setText(QStringLiteral("7"));
#ifdef Q_OS_WIN
        // A name that Windows refuses in any folder; the message names the path as Windows writes it.
        const QString path = m_folder.filePath(QStringLiteral("list|.txt"));
        const QString shown = QDir::toNativeSeparators(path);
#else
        // A folder that exists but where no file can be made, even by root.
        const QString path = QStringLiteral("/proc/talvento-list.txt");
        const QString shown = path;
#endif
        ModalStep error {ModalStep::Kind::MessageBox,
                         [&](QWidget* modal) {
                             auto* box = qobject_cast<QMessageBox*>(modal);
                             QVERIFY(box != nullptr);
                             QCOMPARE(box->windowTitle(), applicationTitle());
                             QCOMPARE(box->icon(), QMessageBox::Critical);
                             // Only the start with the path and the final full stop are fixed; the
                             // reason in between may differ from system to system.
                             QVERIFY2(box->text().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(shown)),
                                      qPrintable(box->text()));
                             QVERIFY(box->text().endsWith(QLatin1Char('.')));
                         },
                         QMessageBox::Ok, false};
        // The path names no existing file, so the question still comes before the attempt to
        // write. No fourth step follows: after the error box no dialog may be left open.
        clickSave({chooseFile(path), question(QMessageBox::Yes), error});
        QCOMPARE(results(), QStringLiteral("1.2.3.4:80"));
        QCOMPARE(count(), QStringLiteral("7"));
    }
};

QTEST_MAIN(ResultButtonsTest)
#include "ResultButtonsTest.moc"
