#include "ui/SaveFileDialog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include "ui/WindowsDialogs.h"

#include <QList>
#include <QStringList>

#include <optional>
#include <string>
// clang-format off
#include <windows.h>
#include <cderr.h>
#include <commdlg.h>
// clang-format on
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace talvento;

// Where the save dialog starts, for a program folder the user can or cannot write.
class SaveFolderTest : public QObject
{
    Q_OBJECT

private:
#ifndef Q_OS_WIN
    // saveStartFolder(folder) as an ordinary user sees it. Root may write everywhere, so as root
    // the question is asked in a child process that has become "nobody".
    static QString startFolderAsUser(const QString& folder)
    {
        if (::geteuid() != 0) {
            return saveStartFolder(folder);
        }
        int channel[2];
        if (::pipe(channel) != 0) {
            return QStringLiteral("<no pipe>");
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            const uid_t nobody = 65534;
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
                ::_exit(1);
            }
            const QByteArray answer = saveStartFolder(folder).toUtf8();
            const bool written
                = ::write(channel[1], answer.constData(), static_cast<std::size_t>(answer.size())) == answer.size();
            ::_exit(written ? 0 : 1);
        }
        ::close(channel[1]);
        QByteArray answer;
        char buffer[4096];
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
            answer.append(buffer, got);
        }
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return QStringLiteral("<the child failed>");
        }
        return QString::fromUtf8(answer);
    }

#endif

private slots:
    // Where the answer of the writability test leads, whatever gives it.
    void startFolderFollowsTheAnswer()
    {
        const QString folder = QStringLiteral("/some/program/folder");
        QCOMPARE(saveStartFolder(folder, [](const QString&) { return true; }), folder);
        QCOMPARE(saveStartFolder(folder, [](const QString&) { return false; }), userFilesFolder());
        QVERIFY(!userFilesFolder().isEmpty());
    }

#ifdef Q_OS_WIN
    // Windows' answer comes from the folder's permissions, asked with no file made there.
    void writabilityIsAskedOfTheFolder()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QVERIFY(canWriteIn(base.path()));
        QVERIFY(QDir(base.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty());
        QVERIFY(!canWriteIn(QDir(base.path()).filePath(QStringLiteral("gone"))));
        // A file is no folder to write in.
        QFile file(QDir(base.path()).filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!canWriteIn(file.fileName()));
        QCOMPARE(userFilesFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    }

    // What the system's save dialog is handed: never a start folder of its own, which the system
    // would swap for the folder this program used last, in an earlier start too; the folder goes
    // in the name field. A name the dialog refuses is offered again with the start folder, then
    // alone.
    void saveDialogIsGivenItsFolderInTheNameField()
    {
        struct Shown
        {
            QString file;
            bool initialDir;
            DWORD flags;
            QString extension;
            QString title;
        };
        QList<Shown> shown;
        QStringList refused;
        SaveDialogSeam::show = [&](OPENFILENAMEW& dialog, unsigned long& error) {
            shown.append({QString::fromWCharArray(dialog.lpstrFile), dialog.lpstrInitialDir != nullptr, dialog.Flags,
                          QString::fromWCharArray(dialog.lpstrDefExt), QString::fromWCharArray(dialog.lpstrTitle)});
            if (refused.contains(shown.last().file)) {
                error = FNERR_INVALIDFILENAME;
                return false;
            }
            const std::wstring accepted = L"C:\\chosen\\list.txt";
            std::copy(accepted.c_str(), accepted.c_str() + accepted.size() + 1, dialog.lpstrFile);
            return true;
        };
        const QString folder = QStringLiteral("C:\\Program Files\\Talvento");
        QCOMPARE(
            saveFileName(nullptr, QStringLiteral("Save"), folder, QStringLiteral("proxies.txt"), QStringLiteral("txt")),
            std::optional<QString>(QStringLiteral("C:\\chosen\\list.txt")));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].file, QStringLiteral("C:\\Program Files\\Talvento\\proxies.txt"));
        QVERIFY(!shown[0].initialDir);
        QCOMPARE(shown[0].flags & (OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT),
                 DWORD {OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST});
        QCOMPARE(shown[0].extension, QStringLiteral("txt"));
        QCOMPARE(shown[0].title, QStringLiteral("Save"));

        // The path accepted last, whose folder has gone since.
        shown.clear();
        refused
            = QStringList {QStringLiteral("D:\\gone\\old.txt"), QStringLiteral("C:\\Program Files\\Talvento\\old.txt")};
        QVERIFY(saveFileName(nullptr, QStringLiteral("Save"), folder, QStringLiteral("D:/gone/old.txt"),
                             QStringLiteral("txt")));
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0].file, refused[0]);
        QCOMPARE(shown[1].file, refused[1]);
        QCOMPARE(shown[2].file, QStringLiteral("old.txt"));
        for (const Shown& each : shown) {
            QVERIFY(!each.initialDir);
        }

        // Cancelled: no second opening.
        shown.clear();
        SaveDialogSeam::show = [&](OPENFILENAMEW& dialog, unsigned long& error) {
            shown.append({QString::fromWCharArray(dialog.lpstrFile), false, 0, {}, {}});
            error = 0;
            return false;
        };
        QVERIFY(!saveFileName(nullptr, QStringLiteral("Save"), folder, QStringLiteral("proxies.txt"),
                              QStringLiteral("txt")));
        QCOMPARE(shown.size(), 1);
        SaveDialogSeam::show = nullptr;
    }
#else
    void startFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("home");
        QTest::addRow("writable: the program's folder") << QStringLiteral("open") << false;
        QTest::addRow("read-only: home") << QStringLiteral("locked") << true;
        QTest::addRow("missing: home") << QStringLiteral("gone") << true;
    }

    void startFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, home);
        // Every user may enter the base; "open" is writable by all, "locked" by nobody.
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const auto all = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther;
        const auto writeAll = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        QVERIFY(QFile::setPermissions(base.path(), all | QFile::WriteOwner));
        const QDir dir(base.path());
        QVERIFY(dir.mkdir(QStringLiteral("open")) && dir.mkdir(QStringLiteral("locked")));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("open")), all | writeAll));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked")), all));

        const QString programFolder = dir.filePath(folder);
        QCOMPARE(startFolderAsUser(programFolder), home ? QDir::homePath() : programFolder);
    }
#endif
};

QTEST_GUILESS_MAIN(SaveFolderTest)
#include "SaveFolderTest.moc"
