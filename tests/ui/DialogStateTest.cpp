/*
 * Starts the main window over a settings folder that already holds dialog state, then opens the
 * folder picker and the save dialog once each and cancels both. The checks on a dialog run in the
 * inspect function of a ModalScript step, while that dialog is open; the settings file is compared
 * with m_seed after the window is gone. initTestCase has to come first, since it points
 * XDG_CONFIG_HOME at m_config. m_earlier plays a folder visited in an earlier start, which neither
 * dialog may show.
 */
#include "tests/ui/Controls.h"
#include "tests/ui/ModalCloser.h"
#include "ui/ResultView.h"
#include "ui/TFMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace talvento;
using talvento::test::ModalScript;
using talvento::test::ModalStep;

// The file dialogs start each program start as designed and leave nothing in the user's settings,
// where Qt's dialogs would otherwise read and write their state. The settings folder is a fresh
// one, set before anything of Qt reads settings, and holds what an earlier start would have left.
class DialogStateTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QTemporaryDir m_earlier;
    // The exact bytes planted in QtProject.conf, kept for the comparison at the end.
    QByteArray m_seed;

    // Hidden entries and folders are listed too, so a stray file of any such kind beside the
    // planted one shows up.
    QStringList configFiles() const
    {
        QStringList files;
        for (const QFileInfo& entry :
             QDir(m_config.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            files << entry.fileName();
        }
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_earlier.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        const QString earlier = QUrl::fromLocalFile(m_earlier.path()).toString();
        // arg() replaces both %1 markers, so lastVisited and history name the same folder.
        // viewMode=List differs from the Detail expected below, so a dialog that took up this
        // state would fail the checks.
        m_seed = QStringLiteral("[FileDialog]\nlastVisited=%1\nhistory=%1\nviewMode=List\n").arg(earlier).toUtf8();
        // The file is flushed and closed when seed goes out of scope, before the test opens a
        // dialog.
        QFile seed(m_config.filePath(QStringLiteral("QtProject.conf")));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write(m_seed);
    }

    void dialogsStartAfreshAndStoreNothing()
    {
        // Held by pointer so that the window can be destroyed inside the test, ahead of the check
        // on the settings file.
        auto window = std::make_unique<TFMain>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString earlier = m_earlier.path();

        // The folder picker of a Folder run, cancelled.
        {
            // The block ends this script before the next one is made, so the two do not compete
            // for the same dialog.
            ModalScript script({{ModalStep::Kind::Dialog,
                                 [&](QWidget* modal) {
                                     auto* dialog = qobject_cast<QFileDialog*>(modal);
                                     QVERIFY(dialog != nullptr);
                                     QCOMPARE(dialog->windowTitle(), QStringLiteral("Select a directory please"));
                                     // The name field and the other state checked here belong to
                                     // Qt's own dialog; a native one would have no such child
                                     // widgets.
                                     QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
                                     QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
                                     QVERIFY(dialog->directory().absolutePath() != earlier);
                                     QVERIFY(!dialog->history().contains(earlier));
                                     QCOMPARE(dialog->viewMode(), QFileDialog::Detail);
                                     const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                     QVERIFY(name != nullptr);
                                     QVERIFY(name->text().isEmpty());
                                 },
                                 QMessageBox::Ok, true}});
            QTest::mouseClick(test::findControl<QPushButton>(*window, "b_start"), Qt::LeftButton);
            QTRY_VERIFY(script.done());
            // The button comes back once the cancelled run is over, and only then does the save
            // part begin.
            QTRY_VERIFY(test::findControl<QPushButton>(*window, "b_start")->isEnabled());
        }
        // The save dialog, cancelled.
        {
            auto* results = test::findControl<ResultView>(*window, "MemoHTTP");
            // The save button opens no dialog for an empty list, so one entry goes straight into
            // the store. linesReplaced() then tells the view, which does not own the change.
            results->store().appendLines("1.2.3.4:80\n");
            results->linesReplaced();
            ModalScript script({{ModalStep::Kind::Dialog,
                                 [&](QWidget* modal) {
                                     auto* dialog = qobject_cast<QFileDialog*>(modal);
                                     QVERIFY(dialog != nullptr);
                                     QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
                                     QCOMPARE(dialog->directory().absolutePath(),
                                              QCoreApplication::applicationDirPath());
                                     QVERIFY(!dialog->history().contains(earlier));
                                     QCOMPARE(dialog->viewMode(), QFileDialog::Detail);
                                     const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                     QVERIFY(name != nullptr);
                                     QCOMPARE(name->text(), QStringLiteral("proxies.txt"));
                                 },
                                 QMessageBox::Ok, true}});
            QTest::mouseClick(test::findControl<QPushButton>(*window, "ButtonSave"), Qt::LeftButton);
            QTRY_VERIFY(script.done());
            QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        }
        // A QFileDialog writes its state in its destructor, so the settings can be judged only
        // after the dialogs are destroyed. The next line carries out deletions still pending from
        // deleteLater(), which would otherwise wait for an event loop.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The list of names rules out a new file beside the planted one, and the bytes below rule
        // out a rewritten one.
        QCOMPARE(configFiles(), QStringList {QStringLiteral("QtProject.conf")});
        QFile seed(m_config.filePath(QStringLiteral("QtProject.conf")));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        QCOMPARE(seed.readAll(), m_seed);
    }
};

QTEST_MAIN(DialogStateTest)
#include "DialogStateTest.moc"
