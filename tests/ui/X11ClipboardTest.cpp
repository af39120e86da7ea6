// Reading the clipboard on an X server, owned by another client as a browser would own it. Runs
// under xcb only (tests/e2e/on_x_server.sh gives it a private server); xclip owns the clipboard.

#include "ui/X11Clipboard.h"

#include "tests/ui/ModalCloser.h"
#include "tests/ui/WindowTest.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>

using talvento::readX11ClipboardUtf8;
using talvento::test::ModalCloser;

class X11ClipboardTest : public talvento::test::WindowTest
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_owner;

    // xclip takes the clipboard with these bytes as the given target and serves it until killed.
    void own(const QByteArray& bytes, const QString& target = QStringLiteral("UTF8_STRING"))
    {
        disown();
        m_owner = std::make_unique<QProcess>();
        m_owner->start(QStringLiteral("xclip"),
                       {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                        QStringLiteral("-target"), target, QStringLiteral("-in")});
        QVERIFY(m_owner->waitForStarted());
        m_owner->write(bytes);
        m_owner->closeWriteChannel();
        // xclip takes the clipboard once it has read all of its input.
        QClipboard* clipboard = QGuiApplication::clipboard();
        QTRY_VERIFY_WITH_TIMEOUT(!clipboard->ownsClipboard() && !clipboard->text().isEmpty(), 10000);
    }
    void disown()
    {
        if (m_owner) {
            m_owner->kill();
            m_owner->waitForFinished();
            m_owner.reset();
        }
    }

    // A big text with every kind of byte that a run must pass through untouched.
    static QByteArray bigText()
    {
        QByteArray text;
        for (int i = 0; text.size() < 24 * 1024 * 1024; ++i) {
            text += "line " + QByteArray::number(i) + " \xff\xc3 10." + QByteArray::number(i % 250) + '.'
                + QByteArray::number(i / 250 % 250) + ".1:" + QByteArray::number(i % 65536) + "\r\n";
        }
        return text;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs an X server (tests/e2e/on_x_server.sh)");
        }
    }
    void cleanup() { disown(); }

    void readsTheOwnersBytesAsTheyWereSent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one line") << QByteArray("1.2.3.4:80\r\nx");
        QTest::newRow("bytes that are no UTF-8, and a NUL") << QByteArray("\xff\xfe 1.2.3.4:80\0 \xc3", 17);
        QTest::newRow("one property, read in several slices") << bigText().left(300000);
        QTest::newRow("one property, an exact number of slices") << bigText().left(2 * 65536);
        QTest::newRow("big, sent in pieces") << bigText();
    }
    void readsTheOwnersBytesAsTheyWereSent()
    {
        QFETCH(QByteArray, bytes);
        own(bytes);
        const std::optional<QByteArray> read = readX11ClipboardUtf8();
        QVERIFY(read.has_value());
        QCOMPARE(read->size(), bytes.size());
        QVERIFY(*read == bytes);
    }

    void clipboardRunsReadWhatAnyOwnerGives_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("UTF-8, read on our own connection") << QStringLiteral("UTF8_STRING");
        QTest::newRow("Latin-1 only, read through Qt") << QStringLiteral("STRING");
    }
    void clipboardRunsReadWhatAnyOwnerGives()
    {
        QFETCH(QString, target);
        own("a 1.2.3.4:80 b\r\n10.0.0.1:8080 1.2.3.4:80", target);
        click("rb_Cl");
        QString message;
        ModalCloser closer([&](QWidget* modal) { message = qobject_cast<QMessageBox*>(modal)->text(); });
        click("b_start");
        QTRY_VERIFY_WITH_TIMEOUT(closer.done(), 20000);
        QCOMPARE(message, QStringLiteral("Parsed 2 proxies"));
        QCOMPARE(results(), QStringLiteral("1.2.3.4:80\n10.0.0.1:8080"));
    }

    void leavesToQtOnlyWhatItCannotRead()
    {
        // No owner: an empty clipboard.
        QCOMPARE(readX11ClipboardUtf8(), std::optional<QByteArray>(QByteArray()));
        // An owner that answers with the Latin-1 text it holds, whatever it is asked for.
        own("1.2.3.4:80 \xe9", QStringLiteral("STRING"));
        QCOMPARE(readX11ClipboardUtf8(), std::optional<QByteArray>("1.2.3.4:80 \xe9"));
        // This process as the owner, which could not answer while the read waits. Last of all: Qt
        // claims the clipboard with the time of the last event it saw, and where the server refuses
        // a claim that old, Qt still takes itself for the owner until the end.
        disown();
        QGuiApplication::clipboard()->setText(QStringLiteral("5.6.7.8:81"));
        QCOMPARE(readX11ClipboardUtf8(), std::nullopt);
    }
};

QTEST_MAIN(X11ClipboardTest)
#include "X11ClipboardTest.moc"
