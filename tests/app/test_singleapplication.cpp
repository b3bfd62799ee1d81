/*
 * Tests the single-instance behaviour with real processes: a helper program is started several
 * times in a private sandbox, and its printed lines tell what each start did. A first start prints
 * "primary" and goes on running; a later one hands over through a socket and exits, upon which the
 * first prints "instanceStarted" with a running number and, if one came along, the launch token.
 * Most tests therefore start a primary, disturb something, then make a proper start and count the
 * lines. Others raise obstacles such as leftover files, another account or a directory that takes
 * no entries. Those that switch accounts need root and are skipped without it.
 */
#include "immutablefile.h"
#include "ownedprocess.h"
#include "processsandbox.h"
#include "testenvironment.h"
#include "waits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString helper = QStringLiteral(SINGLE_INSTANCE_HELPER);
constexpr uid_t nobody = 65534;

// Gives full paths, or an empty list if there is no lock. Hidden entries are asked for as well, so
// a lock whose name begins with a dot is found too.
QStringList lockFilesIn(const QString &dir)
{
    QStringList locks;
    for (const QString &name : QDir(dir).entryList({ "*.lock" }, QDir::Files | QDir::Hidden))
        locks << dir + '/' + name;
    return locks;
}

// Empty while the child has printed nothing, so a comparison fails with a readable message instead
// of reading past an empty list.
QByteArray lastLine(OwnedProcess &child)
{
    const QList<QByteArray> lines = child.outputLines();
    return lines.isEmpty() ? QByteArray() : lines.last();
}

// The name, without its suffix, that a start gives its lock and socket in a directory; where a
// start without a runtime directory used the shared temporary directory, anyone could work it
// out from the program's name and the user's uid.
QString baseNameIn(const QString &dir)
{
    // The hashed text is the program's name and the real uid, each ended by a line feed, so
    // "singleinstancehelper\n1000\n" for uid 1000. Of the 64 hex digits the first 16 are kept.
    // This has to follow the program's own derivation, or the files placed under this name would
    // not lie in a start's way.
    const QByteArray key = QCryptographicHash::hash(
        QByteArray("singleinstancehelper\n") + QByteArray::number(::getuid()) + "\n",
        QCryptographicHash::Sha256);
    return dir + QStringLiteral("/singleinstancehelper-")
        + QString::fromLatin1(key.toHex().left(16));
}

} // namespace

class TestSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void everyLaterStartIsHeard();
    void startsAcrossReleases_data();
    void startsAcrossReleases();
    void messagesAsTheyArrive_data();
    void messagesAsTheyArrive();
    void crashedInstanceDoesNotBlockTheNext_data();
    void crashedInstanceDoesNotBlockTheNext();
    void anotherUserCannotNotify_data();
    void anotherUserCannotNotify();
    void lockThatCannotBeCreated_data();
    void lockThatCannotBeCreated();
    void lockAndSocketArePrivate_data();
    void lockAndSocketArePrivate();
    void nothingHandedToAnotherUsersSquat_data();
    void nothingHandedToAnotherUsersSquat();

private:
    // Starts an instance and waits until it owns the lock.
    void startPrimary(OwnedProcess &primary, const ProcessSandbox &sandbox);
    // Starts a second instance and expects it to hand over and leave with status 0.
    void handOver(const ProcessSandbox &sandbox,
        const QProcessEnvironment &environment = QProcessEnvironment());
};

// A failed wait returns only from this function, not from the test that called it. Callers must
// look at currentTestFailed() before they go on.
void TestSingleApplication::startPrimary(OwnedProcess &primary, const ProcessSandbox &sandbox)
{
    primary.start(helper, {}, sandbox.environment());
    QTRY_VERIFY2_WITH_TIMEOUT(primary.countLinesStartingWith("primary") == 1,
        qPrintable(primary.describe()), Waits::ProgramStartMs);
}

// An empty environment stands for the sandbox's own. As with startPrimary, a failure in here ends
// only this function, so the caller has to check for it.
void TestSingleApplication::handOver(
    const ProcessSandbox &sandbox, const QProcessEnvironment &environment)
{
    OwnedProcess second;
    second.start(helper, {}, environment.isEmpty() ? sandbox.environment() : environment);
    QTRY_VERIFY2_WITH_TIMEOUT(
        second.hasFinished(), qPrintable(second.describe()), Waits::ProgramStartMs);
    QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
    // The status alone does not tell what the start did; the absent line shows that it did not
    // become a first instance itself.
    QVERIFY2(!second.output().contains("primary"), qPrintable(second.describe()));
}

void TestSingleApplication::everyLaterStartIsHeard()
{
    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    OwnedProcess primary;
    startPrimary(primary, sandbox);
    if (QTest::currentTestFailed())
        return;

    // Two rounds show that the first instance goes on listening after it has been notified once:
    // the lines must read "instanceStarted 1" and then "instanceStarted 2".
    for (int start = 1; start <= 2; ++start) {
        handOver(sandbox);
        if (QTest::currentTestFailed())
            return;
        // The second process may be gone before the first has read and printed the notice, so the
        // count is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(
            primary.countLinesStartingWith("instanceStarted"), start, Waits::ProgramStartMs);
        QCOMPARE(lastLine(primary), "instanceStarted " + QByteArray::number(start));
        QVERIFY2(primary.isRunning(), qPrintable(primary.describe()));
    }
}

// Pairs the current program with the first release in both roles. Whatever happens to the token,
// the start itself must be heard in every row; only what follows the number differs.
void TestSingleApplication::startsAcrossReleases_data()
{
    QTest::addColumn<bool>("firstIsFirstRelease");
    QTest::addColumn<bool>("laterIsFirstRelease");
    QTest::addColumn<QByteArray>("launchToken");
    QTest::addColumn<QByteArray>("heard");

    // A Wayland launcher's token (wlroots hands out 32 hex digits) and a desktop's startup id.
    const QByteArray token = "9be1c057e8188f6a46064d380dc25268";
    const QByteArray startupId = "gnome-shell/Terminal/2287-1-host_TIME1234";
    QTest::newRow("a start with a token hands it over")
        << false << false << token << "instanceStarted 1 " + token;
    QTest::newRow("a desktop's startup id goes over as it is")
        << false << false << startupId << "instanceStarted 1 " + startupId;
    QTest::newRow("a start without a token is heard without one")
        << false << false << QByteArray() << QByteArray("instanceStarted 1");
    QTest::newRow("a start of the first release is heard without a token")
        << false << true << QByteArray() << QByteArray("instanceStarted 1");
    QTest::newRow("the first release hears a start with a token")
        << true << false << token << QByteArray("instanceStarted 1");
    QTest::newRow("the first release hears a start without a token")
        << true << false << QByteArray() << QByteArray("instanceStarted 1");
    // Sent as it is, the line feed would end the token's line and make the rest look like a line
    // of its own. The start is expected once, without a token.
    QTest::newRow("a token with a line feed stays behind")
        << false << false << QByteArray("abc\ninstance-started") << QByteArray("instanceStarted 1");
    QTest::newRow("a token with a blank stays behind")
        << false << false << QByteArray("abc def") << QByteArray("instanceStarted 1");
    // The token is dropped whole rather than cut to a length that fits, since a shortened token
    // would be a different one.
    QTest::newRow("an overlong token stays behind")
        << false << false << QByteArray(600, 'a') << QByteArray("instanceStarted 1");
}

void TestSingleApplication::startsAcrossReleases()
{
    QFETCH(bool, firstIsFirstRelease);
    QFETCH(bool, laterIsFirstRelease);
    QFETCH(QByteArray, launchToken);
    QFETCH(QByteArray, heard);

    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    OwnedProcess first;
    first.start(helper, firstIsFirstRelease ? QStringList { "--as-first-release" } : QStringList {},
        sandbox.environment());
    QTRY_VERIFY2_WITH_TIMEOUT(first.countLinesStartingWith("primary") == 1,
        qPrintable(first.describe()), Waits::ProgramStartMs);

    // A later start of the first release is played by the helper's sending mode, aimed directly at
    // the one socket the first instance has opened.
    if (laterIsFirstRelease) {
        const QStringList sockets = sandbox.socketsInRuntimeDir();
        QCOMPARE(sockets.size(), 1);
        OwnedProcess later;
        later.start(helper, { "--send", sockets.first() }, sandbox.environment());
        QTRY_VERIFY2_WITH_TIMEOUT(
            later.hasFinished(), qPrintable(later.describe()), Waits::ProgramStartMs);
        QVERIFY2(later.output().contains("closed"), qPrintable(later.describe()));
    } else {
        QProcessEnvironment environment = sandbox.environment();
        if (!launchToken.isEmpty())
            environment.insert("XDG_ACTIVATION_TOKEN", QString::fromLatin1(launchToken));
        handOver(sandbox, environment);
        if (QTest::currentTestFailed())
            return;
    }
    // The later start has finished, so whatever it sent is in: it is heard once.
    QTRY_COMPARE_WITH_TIMEOUT(
        first.countLinesStartingWith("instanceStarted"), 1, Waits::ProgramStartMs);
    // The whole line is compared, so a token that should have stayed behind shows up as extra text
    // after the number.
    QCOMPARE(lastLine(first), heard);
    QVERIFY2(first.isRunning(), qPrintable(first.describe()));
}

// Raw messages, written to the socket as they stand, to fix how the receiving side reads them line
// by line. An empty `heard` means that the message must not count as a start at all.
void TestSingleApplication::messagesAsTheyArrive_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("heard");

    QTest::newRow("the token line after the start") << QByteArray(
        "instance-started\nactivation-token abc\n") << QByteArray("instanceStarted 1 abc");
    QTest::newRow("a line a later release may add is passed over")
        << QByteArray("instance-started\nwindow-hint 3\nactivation-token abc\n")
        << QByteArray("instanceStarted 1 abc");
    // Without its line feed the last line cannot be told from one that was cut short, so "abc" is
    // not used, while the complete first line still counts.
    QTest::newRow("a token line cut off by the close is a start without a token")
        << QByteArray("instance-started\nactivation-token abc") << QByteArray("instanceStarted 1");
    QTest::newRow("an empty token is no token")
        << QByteArray("instance-started\nactivation-token \n") << QByteArray("instanceStarted 1");
    // The hex escape ends at the bracket, which is no hex digit, so the token holds a single
    // escape character between its printable ones.
    QTest::newRow("a control character spoils the token") << QByteArray(
        "instance-started\nactivation-token ab\x1b]0;c\n") << QByteArray("instanceStarted 1");
    QTest::newRow("without the start line nothing is heard")
        << QByteArray("activation-token abc\n") << QByteArray();
    QTest::newRow("half a start line is nothing") << QByteArray("instance-sta") << QByteArray();
}

// Sends one raw message and then makes a normal start, which serves as a marker: once that one is
// heard, the effect of the message can be counted without waiting for something that may never
// come.
void TestSingleApplication::messagesAsTheyArrive()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, heard);

    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    OwnedProcess first;
    startPrimary(first, sandbox);
    if (QTest::currentTestFailed())
        return;
    const QStringList sockets = sandbox.socketsInRuntimeDir();
    QCOMPARE(sockets.size(), 1);
    OwnedProcess sender;
    sender.start(
        helper, { "--send", sockets.first(), QString::fromLatin1(message) }, sandbox.environment());
    QTRY_VERIFY2_WITH_TIMEOUT(
        sender.hasFinished(), qPrintable(sender.describe()), Waits::ProgramStartMs);
    QVERIFY2(sender.output().contains("closed"), qPrintable(sender.describe()));

    // A proper start afterwards is heard next; what came before it is the message's doing.
    handOver(sandbox);
    if (QTest::currentTestFailed())
        return;
    // The message adds one line or none, and the normal start adds one more, so the total is 2 or
    // 1.
    const int before = heard.isEmpty() ? 0 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(
        first.countLinesStartingWith("instanceStarted"), before + 1, Waits::ProgramStartMs);
    const QList<QByteArray> lines = first.outputLines();
    if (before)
        QVERIFY2(lines.contains(heard), qPrintable(first.describe()));
    // The number shows it as well: the normal start is "instanceStarted 2" after a message that
    // was heard and "instanceStarted 1" after one that was not.
    QCOMPARE(lastLine(first), "instanceStarted " + QByteArray::number(before + 1));
}

void TestSingleApplication::crashedInstanceDoesNotBlockTheNext_data()
{
    QTest::addColumn<bool>("keepLock");
    QTest::addColumn<bool>("keepSocket");

    QTest::newRow("lock and socket left behind") << true << true;
    QTest::newRow("only the lock left behind") << true << false;
    QTest::newRow("only the socket left behind") << false << true;
}

// Kills a first instance, leaves the row's choice of its files in place and expects the next start
// to take over as primary and to be reachable.
void TestSingleApplication::crashedInstanceDoesNotBlockTheNext()
{
    QFETCH(bool, keepLock);
    QFETCH(bool, keepSocket);

    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    {
        // The inner scope ends the crashed process object before the next instance is started.
        OwnedProcess crashed;
        startPrimary(crashed, sandbox);
        if (QTest::currentTestFailed())
            return;
        crashed.kill();
        QVERIFY(crashed.hasFinished());
    }
    const QStringList sockets = sandbox.socketsInRuntimeDir();
    const QStringList locks = lockFilesIn(sandbox.runtimeDir());
    // Both files must have outlived the kill. Otherwise the rows would not begin from the state
    // they describe, and removing one of the two would prove nothing.
    QCOMPARE(sockets.size(), 1);
    QCOMPARE(locks.size(), 1);
    if (!keepLock)
        QVERIFY(QFile::remove(locks.first()));
    if (!keepSocket)
        QVERIFY(QFile::remove(sockets.first()));

    OwnedProcess next;
    startPrimary(next, sandbox);
    if (QTest::currentTestFailed())
        return;

    // The new instance really listens: a start after it hands over to it.
    handOver(sandbox);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(
        next.countLinesStartingWith("instanceStarted"), 1, Waits::ProgramStartMs);
    QCOMPARE(lastLine(next), QByteArray("instanceStarted 1"));
    QVERIFY2(next.isRunning(), qPrintable(next.describe()));
}

// `reachesSocket` is what the knocking process itself reports, `heard` is how many notices the
// first instance prints because of it. The two differ where a connection is made and then refused.
void TestSingleApplication::anotherUserCannotNotify_data()
{
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<bool>("socketOpenToAll");
    QTest::addColumn<bool>("asSecondInstance");
    QTest::addColumn<bool>("reachesSocket");
    QTest::addColumn<int>("heard");

    // The first row shows that the knock itself is right, so the others fail only for the user.
    QTest::newRow("same user knocking is heard") << false << false << false << true << 1;
    QTest::newRow("another user cannot reach the private socket")
        << true << false << false << false << 0;
    QTest::newRow("another user is refused even when the socket is open to all")
        << true << true << false << true << 0;
    // No direct knock is made in this row, so `reachesSocket` is not looked at; only the count on
    // the first instance matters.
    QTest::newRow("another user starting the program does not hand over")
        << true << false << true << false << 0;
}

// Lets a process of the same or of another account approach a running first instance, then makes a
// proper start and checks that the count grew by just the expected number.
void TestSingleApplication::anotherUserCannotNotify()
{
    QFETCH(bool, otherUser);
    QFETCH(bool, socketOpenToAll);
    QFETCH(bool, asSecondInstance);
    QFETCH(bool, reachesSocket);
    QFETCH(int, heard);

    if (otherUser && ::geteuid() != 0)
        QSKIP("Starting a process as another user needs root");

    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    OwnedProcess primary;
    startPrimary(primary, sandbox);
    if (QTest::currentTestFailed())
        return;
    const QStringList sockets = sandbox.socketsInRuntimeDir();
    QCOMPARE(sockets.size(), 1);
    if (socketOpenToAll) {
        // This is mode 0711: others may pass through the directory but not list it. Both the
        // sandbox and the runtime directory inside it need this, as a path can be followed only if
        // each directory on it may be entered.
        const auto traversable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ExeGroup | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(sandbox.path(), traversable));
        QVERIFY(QFile::setPermissions(sandbox.runtimeDir(), traversable));
        // On Linux, connecting to a socket file needs write permission on it. With that granted,
        // only a check of the peer by the first instance can still turn the other account away.
        QVERIFY(::chmod(QFile::encodeName(sockets.first()).constData(), 0777) == 0);
    }

    // The command begins with the helper's path because setpriv expects the program to run after
    // its own options, as in "--reuid=65534 --regid=65534 --clear-groups", helper, "--send",
    // socket. For the same user the helper is started directly, and mid(1) takes the path off
    // again.
    QStringList command { helper };
    if (!asSecondInstance)
        command << QStringList { "--send", sockets.first() };
    if (otherUser)
        command = QStringList { "--reuid=" + QString::number(nobody),
            "--regid=" + QString::number(nobody), "--clear-groups" }
            + command;
    OwnedProcess knocker;
    knocker.start(otherUser ? QStringLiteral("setpriv") : helper,
        otherUser ? command : command.mid(1), sandbox.environment());
    // A second instance of another user either gives up or becomes that user's own primary.
    QTRY_VERIFY2_WITH_TIMEOUT(knocker.hasFinished() || knocker.output().contains("primary"),
        qPrintable(knocker.describe()), Waits::ProgramStartMs);
    if (!asSecondInstance) {
        QVERIFY2(knocker.exitedWith(0), qPrintable(knocker.describe()));
        QVERIFY2(knocker.output().contains("connected") == reachesSocket,
            qPrintable(knocker.describe()));
    }
    // The other account's start may have become a primary of its own and would otherwise go on
    // running beside the rest of the test.
    knocker.kill();
    // Qt ignores a runtime directory that others may enter, so the next start must find it private.
    if (socketOpenToAll)
        QVERIFY(QFile::setPermissions(
            sandbox.runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // A proper second start afterwards is heard; anything heard before it came from the knock.
    handOver(sandbox);
    if (QTest::currentTestFailed())
        return;
    // The wait ends as soon as there are enough lines, and the exact comparison after it then
    // catches one too many.
    QTRY_VERIFY2_WITH_TIMEOUT(primary.countLinesStartingWith("instanceStarted") >= heard + 1,
        qPrintable(primary.describe()), Waits::ProgramStartMs);
    QCOMPARE(primary.countLinesStartingWith("instanceStarted"), heard + 1);
    QVERIFY2(primary.isRunning(), qPrintable(primary.describe()));
}

void TestSingleApplication::lockThatCannotBeCreated_data()
{
    QTest::addColumn<bool>("instanceRunning");

    // A full disk or a runtime directory that takes no new entries: the lock file cannot be made.
    QTest::newRow("nothing answers: this start gets its window") << false;
    QTest::newRow("a running instance whose lock was removed still answers") << true;
}

// Makes the runtime directory immutable, so that no start can create a lock there, and checks both
// outcomes: joining an instance that still listens, or becoming the first one.
void TestSingleApplication::lockThatCannotBeCreated()
{
    QFETCH(bool, instanceRunning);

    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    OwnedProcess running;
    if (instanceRunning) {
        running.start(helper, { "hidden" }, sandbox.environment());
        QTRY_VERIFY2_WITH_TIMEOUT(running.countLinesStartingWith("primary") == 1,
            qPrintable(running.describe()), Waits::ProgramStartMs);
        // The lock has to go before the directory is made immutable, because from then on entries
        // can be neither added nor removed.
        const QStringList locks = lockFilesIn(sandbox.runtimeDir());
        QCOMPARE(locks.size(), 1);
        QVERIFY(QFile::remove(locks.first()));
    }
    // Declared after the sandbox and so destroyed before it; the directory could not be emptied
    // while the flag was set.
    const ImmutableFile runtime(sandbox.runtimeDir());
    if (!runtime.isSet())
        QSKIP("This file system or this process cannot set the immutable flag");

    // With no lock to be had, the socket is the only sign of the running instance, and the new
    // start must still find it and hand over.
    if (instanceRunning) {
        handOver(sandbox);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(
            running.countLinesStartingWith("instanceStarted"), 1, Waits::ProgramStartMs);
        QVERIFY2(running.isRunning(), qPrintable(running.describe()));
        return;
    }

    OwnedProcess first;
    first.start(helper, { "shown" }, sandbox.environment());
    // An early exit ends the wait too, so a start that gives up is reported at once by the checks
    // below instead of after the full timeout.
    QTRY_VERIFY2_WITH_TIMEOUT(first.countLinesStartingWith("primary") == 1 || first.hasFinished(),
        qPrintable(first.describe()), Waits::ProgramStartMs);
    // It becomes the first instance, on which the program goes on to show its window.
    QCOMPARE(lastLine(first), QByteArray("primary"));
    QVERIFY2(first.isRunning(), qPrintable(first.describe()));
    // The problem is logged as what it is, not as another instance that does not exist.
    QVERIFY2(first.errors().contains(QFile::encodeName(sandbox.runtimeDir())),
        qPrintable(first.describe()));
    // The first letter is left out so that the text matches with a capital as well as a small one.
    QVERIFY2(!first.errors().contains("nother instance"), qPrintable(first.describe()));
}

void TestSingleApplication::lockAndSocketArePrivate_data()
{
    QTest::addColumn<int>("umask");

    QTest::newRow("the usual umask 022") << 022;
    // A umask that keeps nothing back: the instance must not rely on the user's.
    QTest::newRow("a umask of 000") << 0;
}

// Starts an instance under the row's umask and reads the modes of the files it made. The parameter
// hides the function of the same name, hence the leading colons on the calls.
void TestSingleApplication::lockAndSocketArePrivate()
{
    QFETCH(int, umask);

    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    OwnedProcess primary;
    // The child takes the umask it is started with.
    const mode_t previous = ::umask(mode_t(umask));
    // The umask belongs to the whole test process. A failed wait returns only from startPrimary,
    // so the old value is put back in that case too, before the test can return.
    startPrimary(primary, sandbox);
    ::umask(previous);
    if (QTest::currentTestFailed())
        return;

    const QStringList locks = lockFilesIn(sandbox.runtimeDir());
    QCOMPARE(locks.size(), 1);
    // Modes are compared as octal text, so a failure reads as "644" and not as 420.
    QCOMPARE(QString::number(fileMode(locks.first()), 8), QStringLiteral("600"));
    const QStringList sockets = sandbox.socketsInRuntimeDir();
    QCOMPARE(sockets.size(), 1);
    // A negative value means that the mode could not be read. For the socket only the bits of
    // group and others count: 0700 & 077 is 0, while 0755 & 077 leaves 055 and fails.
    const int socketMode = fileMode(sockets.first());
    QVERIFY2(socketMode >= 0 && (socketMode & 077) == 0,
        qPrintable(QStringLiteral("socket mode %1").arg(socketMode, 0, 8)));
}

void TestSingleApplication::nothingHandedToAnotherUsersSquat_data()
{
    // Where the squat lies. The runtime directory is unset in all rows but the last, and Qt's own
    // fallback for it is taken by the other account, so that Qt finds none.
    QTest::addColumn<QString>("squat");
    // What the start says in its log, or nothing.
    QTest::addColumn<QByteArray>("warning");

    QTest::newRow("the shared name in the temporary directory, Qt's fallback taken too")
        << "shared name" << QByteArray();
    QTest::newRow("the private directory's name, taken by the other account")
        << "private directory" << QByteArray("belongs to another account or is open to others");
    QTest::newRow("the private directory's name, open to others")
        << "open directory" << QByteArray("belongs to another account or is open to others");
    QTest::newRow("a socket of the other account's in the runtime directory")
        << "runtime directory" << QByteArray("is held by another user");
}

// Lets another account occupy a place that the user's start would use, then checks that the start
// still becomes a first instance, logs the expected reason and hands nothing to the stranger.
void TestSingleApplication::nothingHandedToAnotherUsersSquat()
{
    QFETCH(QString, squat);
    QFETCH(QByteArray, warning);

    // Root is needed both to run the helper under another uid and to give directories to that
    // account.
    if (::geteuid() != 0)
        QSKIP("Starting a process as another user needs root");

    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    // The temporary directory as /tmp is: every account may make entries, none may take another's.
    QVERIFY(::chmod(QFile::encodeName(sandbox.path()).constData(), 0711) == 0);
    QVERIFY(::chmod(QFile::encodeName(sandbox.tempDir()).constData(), 01777) == 0);
    QProcessEnvironment environment = sandbox.environment();
    // A launcher's token, which the other account would like to be handed.
    environment.insert("XDG_ACTIVATION_TOKEN", "token-for-the-user");
    if (squat != QLatin1String("runtime directory"))
        environment.remove("XDG_RUNTIME_DIR");

    const auto asStranger = [](const QStringList &command) {
        return QStringList { "--reuid=" + QString::number(nobody),
            "--regid=" + QString::number(nobody), "--clear-groups", helper }
        + command;
    };
    // A directory the other account owns, so that it can create its socket and lock there whatever
    // place the row is about.
    const QString stranger = sandbox.tempDir() + QStringLiteral("/stranger");
    QVERIFY(QDir().mkpath(stranger));
    QVERIFY(::chown(QFile::encodeName(stranger).constData(), nobody, nobody) == 0);
    const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    // The directory's name carries the plain uid, not the hash of baseNameIn. This test runs only
    // with effective uid 0, so the name ends in "-0".
    const QString privateDir = sandbox.tempDir() + QStringLiteral("/singleinstancehelper-")
        + QString::number(::geteuid());

    if (!environment.contains("XDG_RUNTIME_DIR")) {
        // Qt's own fallback, runtime-<user>, taken first so that Qt refuses it.
        const QString fallback = sandbox.tempDir() + QStringLiteral("/runtime-") + user;
        QVERIFY(QDir().mkpath(fallback));
        QVERIFY(::chown(QFile::encodeName(fallback).constData(), nobody, nobody) == 0);
    }
    // The other account listens where it expects the user's starts to knock, holding the lock.
    QString base = stranger + QStringLiteral("/squat");
    if (squat == QLatin1String("shared name")) {
        // Anyone may create entries in the temporary directory, so the stranger can bind the
        // computed name itself, without help from the test.
        base = baseNameIn(sandbox.tempDir());
    } else if (squat == QLatin1String("private directory")) {
        QVERIFY(QDir().mkpath(privateDir));
        // The mode is the right one and only the owner is wrong; the next row turns this round,
        // with the right owner and a mode open to all. In both rows the directory itself is the
        // obstacle, and the stranger's socket stays in its own directory.
        QVERIFY(::chmod(QFile::encodeName(privateDir).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(privateDir).constData(), nobody, nobody) == 0);
    } else if (squat == QLatin1String("open directory")) {
        QVERIFY(QDir().mkpath(privateDir));
        QVERIFY(::chmod(QFile::encodeName(privateDir).constData(), 0777) == 0);
    }
    OwnedProcess squatter;
    squatter.start(QStringLiteral("setpriv"),
        asStranger({ "--squat", base + QStringLiteral(".sock"), base + QStringLiteral(".lock") }),
        environment);
    QTRY_VERIFY2_WITH_TIMEOUT(
        squatter.countLinesStartingWith("squatting") == 1 || squatter.hasFinished(),
        qPrintable(squatter.describe()), Waits::ProgramStartMs);
    // The squatter must be alive and listening before the user's start, or the start would meet no
    // obstacle from it.
    QVERIFY2(squatter.isRunning(), qPrintable(squatter.describe()));
    if (squat == QLatin1String("runtime directory")) {
        // Moved where the user's own first instance would listen; a bound socket keeps working.
        const QString ours = baseNameIn(sandbox.runtimeDir());
        // Root does the renaming, as the stranger has no right to write in the user's runtime
        // directory. A rename keeps the owner, so both files still belong to the other account.
        for (const char *suffix : { ".sock", ".lock" })
            QVERIFY(QFile::rename(base + QLatin1String(suffix), ours + QLatin1String(suffix)));
    }

    OwnedProcess first;
    first.start(helper, {}, environment);
    QTRY_VERIFY2_WITH_TIMEOUT(first.countLinesStartingWith("primary") == 1 || first.hasFinished(),
        qPrintable(first.describe()), Waits::ProgramStartMs);
    // It starts as the first instance, on which the program shows its window.
    QVERIFY2(first.isRunning(), qPrintable(first.describe()));
    QCOMPARE(lastLine(first), QByteArray("primary"));
    // A row without a warning demands silence about any other party: the start should not have
    // come across the squat at all.
    if (warning.isEmpty())
        QVERIFY2(!first.errors().contains("another"), qPrintable(first.describe()));
    else
        QVERIFY2(first.errors().contains(warning), qPrintable(first.describe()));
    // A bare connection is not ruled out here, only that anything was received over it. The
    // shared-name row is stricter and allows no knock either.
    QVERIFY2(squatter.countLinesStartingWith("heard") == 0, qPrintable(squatter.describe()));
    if (squat == QLatin1String("shared name")) {
        // The user's own starts still meet: a second one hands over to the first.
        QVERIFY2(squatter.countLinesStartingWith("knocked") == 0, qPrintable(squatter.describe()));
        // Uses the same environment, without a runtime directory, so that both starts must arrive
        // at the same place by themselves. The token in the line heard shows that it went to the
        // user's own first instance.
        OwnedProcess second;
        second.start(helper, {}, environment);
        QTRY_VERIFY2_WITH_TIMEOUT(
            second.hasFinished(), qPrintable(second.describe()), Waits::ProgramStartMs);
        QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
        QTRY_COMPARE_WITH_TIMEOUT(
            first.countLinesStartingWith("instanceStarted"), 1, Waits::ProgramStartMs);
        QCOMPARE(lastLine(first), QByteArray("instanceStarted 1 token-for-the-user"));
    }
    // Asked again because in the shared-name row a second start, carrying the token, has run since
    // the last check.
    QVERIFY2(squatter.countLinesStartingWith("heard") == 0, qPrintable(squatter.describe()));
}

QTEST_GUILESS_MAIN(TestSingleApplication)
#include "test_singleapplication.moc"
