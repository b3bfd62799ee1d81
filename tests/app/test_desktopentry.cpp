// The running window names its desktop entry, so the desktop shows it with the entry's icon and
// name in the dock, the task switcher and the notification settings. On Wayland that name goes
// out once, when the window is created, so start-up must have set it before.

#include "ownedprocess.h"
#include "processsandbox.h"
#include "waits.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString corvane = QStringLiteral(CORVANE_BINARY);
const QString waylandSocket = QStringLiteral("wayland-corvane-test");

} // namespace

class TestDesktopEntry : public QObject
{
    Q_OBJECT

private slots:
    void windowNamesItsDesktopEntryOnWayland();
};

void TestDesktopEntry::windowNamesItsDesktopEntryOnWayland()
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    QVERIFY2(!weston.isEmpty(), "weston is not installed; scripts/setup installs it");
    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());

    // A compositor without a screen, private to this test through its runtime directory. The
    // kiosk shell and no input method keep it from starting helper clients of its own.
    QFile config(sandbox.path(QStringLiteral("weston.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly)
        && config.write("[core]\nshell=kiosk-shell.so\n[input-method]\npath=\n") > 0);
    config.close();
    OwnedProcess compositor;
    compositor.start(weston,
        { QStringLiteral("--backend=headless-backend.so"),
            QStringLiteral("--config=") + config.fileName(), QStringLiteral("--idle-time=0"),
            QStringLiteral("--socket=") + waylandSocket },
        sandbox.environment());
    QTRY_VERIFY2_WITH_TIMEOUT(
        sandbox.socketsInRuntimeDir().contains(sandbox.runtimeDir() + '/' + waylandSocket)
            || !compositor.isRunning(),
        qPrintable(compositor.describe()), Waits::ProgramStartMs);
    QVERIFY2(compositor.isRunning(), qPrintable(compositor.describe()));

    // libwayland traces every request the client makes, the window's app id among them.
    QProcessEnvironment env = sandbox.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    OwnedProcess client;
    client.start(corvane, {}, env);
    const QRegularExpression appId(
        QStringLiteral(R"re(xdg_toplevel@\d+\.set_app_id\("([^"]*)"\))re"));
    QRegularExpressionMatch match;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (match = appId.match(QString::fromUtf8(client.errors()))).hasMatch() || !client.isRunning(),
        qPrintable(client.describe()), Waits::ProgramStartMs);
    QVERIFY2(match.hasMatch(), qPrintable(client.describe()));
    QCOMPARE(match.captured(1), QStringLiteral(CORVANE_APP_ID));
    client.stop();
    compositor.stop();
}

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "test_desktopentry.moc"
