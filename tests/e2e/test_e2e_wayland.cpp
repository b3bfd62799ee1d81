// The built program as a native Wayland client on a headless sway, run by an ordinary account as
// a person's session would run it, against the simulated agent as root. On Wayland a program
// cannot undo a minimise and gets focus only with the launcher's activation token, so the window
// must never be minimised where there is no tray, and a second start must hand its token over.

#include "endtoendsuite.h"
#include "privateloopback.h"
#include "useraccount.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

using Desktop = EndToEndFixture::Desktop;
using User = EndToEndFixture::User;

const QString appId = QStringLiteral(CORVANE_APP_ID);
const QString profileName = QStringLiteral("Wayland office");
const QString closeRefusedHint
    = QStringLiteral("The window stays open while the tunnel is up; disconnect first to close it");

// The client's requests to the compositor's activation protocol, from libwayland's trace: to be
// activated, or for a token of its own.
QList<QByteArray> activationRequests(const QByteArray &trace)
{
    QList<QByteArray> requests;
    for (const QByteArray &line : trace.split('\n')) {
        if (line.contains("-> xdg_activation_v1@"))
            requests.append(line);
    }
    return requests;
}

} // namespace

class TestE2eWayland : public EndToEndSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void withoutTrayTheWindowStaysAndComesForward();
    void withTrayItHidesAndComesBack();

private:
    // Starts corvane as the account with minimise on connect and auto-login, and waits until the
    // tunnel is up.
    bool startConnectedClient(const QProcessEnvironment &environment);
    // Starts the program again as the account; true when it handed over and left with status 0.
    bool startSecond(const QString &activationToken);
};

void TestE2eWayland::initTestCase()
{
    if (const QString why = UserAccount::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString missing = EndToEndFixture::missingTools(Desktop::Wayland);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void TestE2eWayland::init()
{
    e2e = std::make_unique<EndToEndFixture>();
    QVERIFY2(
        e2e->start(Desktop::Wayland, User::OrdinaryAccount) && e2e->startAgent(), e2e->reason());
}

bool TestE2eWayland::startConnectedClient(const QProcessEnvironment &environment)
{
    // The profile's password in the account's own keyring, which is what starts auto-login.
    const QJsonObject profiles { { profileName,
        QJsonObject { { QStringLiteral("host"), QStringLiteral("vpn.example.org") },
            { QStringLiteral("username"), QStringLiteral("bob") } } } };
    const QJsonObject settings { { QStringLiteral("minimize"), true },
        { QStringLiteral("autoLogin"), true }, { QStringLiteral("lastProfile"), profileName } };
    return e2e->storeInKeyring(profileName, QStringLiteral("pw"), QStringLiteral("secret"))
        && e2e->writeProfiles(profiles) && e2e->writeSettings(settings)
        && e2e->startClient(environment)
        && e2e->waitFor(
            [this] { return !e2e->agent().requests(QStringLiteral("status")).isEmpty(); },
            QStringLiteral("the tunnel to come up by auto-login"), Waits::ProgramStartMs);
}

bool TestE2eWayland::startSecond(const QString &activationToken)
{
    QProcessEnvironment environment = e2e->clientEnvironment();
    if (!activationToken.isEmpty())
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), activationToken);
    return e2e->startSecond(environment);
}

void TestE2eWayland::withoutTrayTheWindowStaysAndComesForward()
{
    // What the status line says is read as a screen reader reads it, from the session's
    // accessibility bus, which the client joins as it starts.
    QVERIFY2(e2e->startAccessibilityBus(), e2e->reason());
    // libwayland traces every request the client makes; a minimise would show there.
    QProcessEnvironment environment = e2e->clientEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    QVERIFY2(startConnectedClient(environment), e2e->reason());

    // Minimise on connect found no tray: the window stays where the user can reach it.
    QVERIFY2(e2e->waitFor([this] { return e2e->view().mapped && e2e->view().visible; },
                 QStringLiteral("the window on screen")),
        e2e->reason());

    // The user goes to another workspace. A start from a terminal has no token: the program asks
    // the compositor for nothing, neither to be activated nor for a token of its own.
    QVERIFY(e2e->wayland().command(QStringLiteral("workspace 2")));
    QVERIFY2(e2e->waitFor(
                 [this] { return !e2e->view().focused; }, QStringLiteral("the focus elsewhere")),
        e2e->reason());
    QVERIFY2(startSecond(QString()), e2e->reason());

    // With the launcher's token the compositor brings the window forward and focuses it. The
    // first instance hears the starts in order, so once this one has been acted on, the one
    // without a token has been too.
    const QString token = e2e->wayland().activationToken();
    QVERIFY2(!token.isEmpty(), qPrintable(e2e->wayland().errorString()));
    QVERIFY2(startSecond(token), e2e->reason());
    QVERIFY2(e2e->waitFor([this] { return e2e->view().focused && e2e->view().visible; },
                 QStringLiteral("the window focused by the token")),
        e2e->reason());
    const QList<QByteArray> activations = activationRequests(e2e->client().errors());
    QCOMPARE(activations.size(), 1);
    QVERIFY2(activations.first().contains(token.toUtf8()), activations.first().constData());

    // Closing it with the tunnel up is refused: with no tray to hide into, the window stays, and
    // the status line says why and how to leave.
    QVERIFY2(
        e2e->waitFor([this] { return e2e->accessibleNames().contains(EndToEndFixture::mainTitle); },
            QStringLiteral("the window on the accessibility bus")),
        e2e->reason());
    QVERIFY(!e2e->accessibleNames().contains(closeRefusedHint));
    QVERIFY(e2e->wayland().command(QStringLiteral("[app_id=\"%1\"] kill").arg(appId)));
    QVERIFY2(e2e->waitFor([this] { return e2e->client().errors().contains(".close()"); },
                 QStringLiteral("the close to reach the client")),
        e2e->reason());
    QVERIFY2(e2e->waitFor([this] { return e2e->accessibleNames().contains(closeRefusedHint); },
                 QStringLiteral("the hint in the status line")),
        e2e->reason());
    // A start heard after the close has been handled finds the window still there.
    const QString later = e2e->wayland().activationToken();
    QVERIFY2(!later.isEmpty(), qPrintable(e2e->wayland().errorString()));
    QVERIFY2(startSecond(later), e2e->reason());
    QVERIFY2(
        e2e->waitFor(
            [this] { return e2e->view().mapped && e2e->view().visible && e2e->view().focused; },
            QStringLiteral("the window still there after the close")),
        e2e->reason());

    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe().right(4000)));

    const QByteArray trace = e2e->client().errors();
    QVERIFY2(trace.contains("xdg_toplevel@"), "the client's requests were not traced");
    QVERIFY2(!trace.contains(".set_minimized("), "the window was minimised");
    QVERIFY2(!trace.contains("systemTrayWindowChanged"), "Qt warned about the missing X11 tray");
}

void TestE2eWayland::withTrayItHidesAndComesBack()
{
    OwnedProcess *const started = e2e->startBeside(QStringLiteral(STATUS_NOTIFIER_WATCHER_BINARY));
    QVERIFY2(started, e2e->reason());
    OwnedProcess &watcher = *started;
    QVERIFY2(e2e->waitFor([&] { return watcher.output().contains("ready"); },
                 QStringLiteral("the notification area's watcher"), Waits::HelperStartMs),
        e2e->reason());
    QVERIFY2(startConnectedClient(e2e->clientEnvironment()), e2e->reason());

    // Minimise on connect hides the window into the tray, as on any desktop with one.
    QVERIFY2(
        e2e->waitFor([&] { return !e2e->view().mapped && watcher.output().contains("registered"); },
            QStringLiteral("the window in the tray")),
        e2e->reason());
    // A click on the icon brings it back.
    watcher.write("activate\n");
    QVERIFY2(e2e->waitFor([this] { return e2e->view().mapped && e2e->view().visible; },
                 QStringLiteral("the window back from the tray")),
        e2e->reason());

    // Closed with the tunnel up, it goes into the tray again; a link failure brings it back.
    QVERIFY(e2e->wayland().command(QStringLiteral("[app_id=\"%1\"] kill").arg(appId)));
    QVERIFY2(
        e2e->waitFor([this] { return !e2e->view().mapped; }, QStringLiteral("the window hidden")),
        e2e->reason());
    e2e->agent().kill();
    QVERIFY2(e2e->waitFor([this] { return e2e->view().mapped && e2e->view().visible; },
                 QStringLiteral("the window back after the link failure")),
        e2e->reason());
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
    QVERIFY(!e2e->client().errors().contains("systemTrayWindowChanged"));
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestE2eWayland)
#include "test_e2e_wayland.moc"
