/*
 * Runs the built program in a sandbox and judges it from outside: by whether it runs or how it
 * ended, by the sockets in the runtime directory and by what appears in the configuration
 * directory. Each test makes its own ProcessSandbox and passes it to startFirst(), for an instance
 * that must stay, or startSecond(), for one that must end. A failed check inside these helpers
 * returns from the helper alone, so their callers ask QTest::currentTestFailed() before they go
 * on.
 */
#include "ownedprocess.h"
#include "processsandbox.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

const QString corvane = QStringLiteral(CORVANE_BINARY);

QString configDirOf(const ProcessSandbox &sandbox)
{
    return sandbox.configHome() + "/Corvane";
}

QString configFileOf(const ProcessSandbox &sandbox)
{
    return configDirOf(sandbox) + "/config.json";
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void firstRunCreatesAnEmptyConfigFile();
    void secondStartHandsOverAndEnds();
    void crashedInstanceDoesNotBlockTheNext();
    void unusableConfigDirectoryDoesNotStopTheStart();

private:
    // Starts the program and waits until it listens for later starts.
    void startFirst(OwnedProcess &first, const ProcessSandbox &sandbox);
    // Starts the program again and expects it to hand over and leave with status 0.
    void startSecond(const ProcessSandbox &sandbox);
};

void TestStartup::startFirst(OwnedProcess &first, const ProcessSandbox &sandbox)
{
    first.start(corvane, {}, sandbox.environment());
    // One socket in the runtime directory is the sign of listening. The wait also ends when the
    // process is gone, so an early exit is reported at once and not after the whole timeout; the
    // check below then tells the two cases apart.
    QTRY_VERIFY2_WITH_TIMEOUT(sandbox.socketsInRuntimeDir().size() == 1 || !first.isRunning(),
        qPrintable(first.describe()), Waits::ProgramStartMs);
    QVERIFY2(first.isRunning(), qPrintable(first.describe()));
}

void TestStartup::startSecond(const ProcessSandbox &sandbox)
{
    OwnedProcess second;
    second.start(corvane, {}, sandbox.environment());
    QTRY_VERIFY2_WITH_TIMEOUT(
        second.hasFinished(), qPrintable(second.describe()), Waits::ProgramStartMs);
    QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
}

void TestStartup::firstRunCreatesAnEmptyConfigFile()
{
    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The directory must be absent beforehand, or the checks below would not show that the program
    // made it.
    QVERIFY(!QFileInfo::exists(configDirOf(sandbox)));

    OwnedProcess first;
    startFirst(first, sandbox);
    if (QTest::currentTestFailed())
        return;
    // startFirst() returns as soon as there is a socket, which does not prove that the file exists
    // yet.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(configFileOf(sandbox)).isFile(),
        qPrintable(first.describe()), Waits::ProgramStartMs);
    QVERIFY(QFileInfo(configDirOf(sandbox)).isDir());
    // Loading creates the file but writes nothing until a setting changes.
    QCOMPARE(QFileInfo(configFileOf(sandbox)).size(), 0);
    QVERIFY2(first.isRunning(), qPrintable(first.describe()));
}

void TestStartup::secondStartHandsOverAndEnds()
{
    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    OwnedProcess first;
    startFirst(first, sandbox);
    if (QTest::currentTestFailed())
        return;
    // The removal below has to come after the first instance made its file. Otherwise that
    // instance could create it later, and the last check would blame a second start for it.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(configFileOf(sandbox)).isFile(),
        qPrintable(first.describe()), Waits::ProgramStartMs);
    // The second start ends before it reaches the settings, so it must leave them alone.
    QVERIFY(QFile::remove(configFileOf(sandbox)));

    // Two later starts, counted as 2 and 3, show that the first instance goes on serving after it
    // has taken one handover.
    for (int start = 2; start <= 3; ++start) {
        startSecond(sandbox);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(first.isRunning(), qPrintable(first.describe()));
        QCOMPARE(sandbox.socketsInRuntimeDir().size(), 1);
    }
    QVERIFY(!QFileInfo::exists(configFileOf(sandbox)));
}

void TestStartup::crashedInstanceDoesNotBlockTheNext()
{
    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    {
        OwnedProcess crashed;
        startFirst(crashed, sandbox);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(configFileOf(sandbox)).isFile(), Waits::ProgramStartMs);
        crashed.kill();
    }
    // The killed instance leaves its socket behind, and this leftover is what the next start has
    // to get past.
    QCOMPARE(sandbox.socketsInRuntimeDir().size(), 1);
    // With the old file gone, a file that appears later comes from the next instance.
    QVERIFY(QFile::remove(configFileOf(sandbox)));

    // Only an instance that became the first one goes on to load, and so create, the settings.
    OwnedProcess next;
    // startFirst() would not do here: the leftover socket already makes its count 1, so it could
    // return before the new instance listens.
    next.start(corvane, {}, sandbox.environment());
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(configFileOf(sandbox)).isFile() || !next.isRunning(),
        qPrintable(next.describe()), Waits::ProgramStartMs);
    QVERIFY2(next.isRunning(), qPrintable(next.describe()));

    // A handover to the new instance shows that it listens itself, which the leftover socket alone
    // could not tell.
    startSecond(sandbox);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(next.isRunning(), qPrintable(next.describe()));
}

void TestStartup::unusableConfigDirectoryDoesNotStopTheStart()
{
    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // A plain file in the directory's place keeps even root from creating the directory, which
    // permission bits would not.
    QFile blocker(configDirOf(sandbox));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    QVERIFY(blocker.write("not a directory") > 0);
    blocker.close();

    // It stops at its error box, which nobody can click offscreen, but keeps serving later starts.
    OwnedProcess first;
    startFirst(first, sandbox);
    if (QTest::currentTestFailed())
        return;
    startSecond(sandbox);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(first.isRunning(), qPrintable(first.describe()));

    // The blocker must still be the same file with the same content, and the only entry there: the
    // program neither replaced it nor put its settings beside it.
    QVERIFY(QFileInfo(configDirOf(sandbox)).isFile());
    QVERIFY(blocker.open(QIODevice::ReadOnly));
    QCOMPARE(blocker.readAll(), QByteArray("not a directory"));
    QCOMPARE(QDir(sandbox.configHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { "Corvane" });
}

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
