// The built program as a native Wayland client on a headless sway, run by an ordinary account as
// a person's session would run it, against the simulated agent as root. On Wayland a program
// cannot undo a minimise and gets focus only with the launcher's activation token, so the window
// must never be minimised where there is no tray, and a second start must hand its token over.

#include "endtoend.h"
#include "morvixsimprocess.h"
#include "ownedprocess.h"
#include "privateloopback.h"
#include "useraccount.h"
#include "waylanddesktop.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

using EndToEnd::actionTimeoutMs;
using EndToEnd::startupTimeoutMs;

const QString appId = QStringLiteral(CORVANE_APP_ID);
const QString profileName = QStringLiteral("Wayland office");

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

class TestE2eWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutTrayTheWindowStaysAndComesForward();
    void withTrayItHidesAndComesBack();

private:
    // Starts corvane as the account with minimise on connect and auto-login, and waits until the
    // tunnel is up.
    bool startConnectedClient(const QProcessEnvironment &environment);
    bool writeAccountFile(const QString &relative, const QByteArray &content);
    // Starts the program again as the account; true when it handed over and left with status 0.
    bool startSecond(const QString &activationToken);
    WaylandDesktop::View view() { return desktop->view(appId); }

    QString why;
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<UserAccount> account;
    std::unique_ptr<WaylandDesktop> desktop;
    std::unique_ptr<MorvixSimProcess> agent;
    std::unique_ptr<OwnedProcess> watcher;
    std::unique_ptr<OwnedProcess> client;
    // Waits for what the client does; on a timeout, why says what did not come. The client's own
    // output goes to the log when a test fails.
    const EndToEndWait waitFor { agent, why };
};

void TestE2eWayland::initTestCase()
{
    if (const QString why = UserAccount::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString missing = WaylandDesktop::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void TestE2eWayland::init()
{
    scratch = std::make_unique<QTemporaryDir>();
    account = std::make_unique<UserAccount>();
    QVERIFY2(account->isValid(), qPrintable(account->errorString()));
    desktop = std::make_unique<WaylandDesktop>(*account);
    QVERIFY2(desktop->start(), qPrintable(desktop->errorString()));
    agent = std::make_unique<MorvixSimProcess>(scratch->filePath(QStringLiteral("agent.jsonl")));
    QVERIFY2(agent->startAsAgent(), qPrintable(agent->errorString()));
}

void TestE2eWayland::cleanup()
{
    if (QTest::currentTestFailed() && client)
        qInfo("client: %s", qPrintable(client->describe().right(4000)));
    // The client goes first so it never sees its compositor or its agent vanish under it.
    client.reset();
    watcher.reset();
    agent.reset();
    desktop.reset();
    account.reset();
    scratch.reset();
}

bool TestE2eWayland::writeAccountFile(const QString &relative, const QByteArray &content)
{
    // Every directory on the way belongs to the account, as if its own programs had made it.
    const QStringList parts = relative.split(QLatin1Char('/'));
    QString path = account->home();
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts.at(i);
        if (!QDir().mkpath(path)
            || ::chown(QFile::encodeName(path).constData(), account->uid(), account->gid()) != 0)
            return false;
    }
    path += QLatin1Char('/') + parts.last();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush()
        && ::chown(QFile::encodeName(path).constData(), account->uid(), account->gid()) == 0;
}

bool TestE2eWayland::startConnectedClient(const QProcessEnvironment &environment)
{
    // The profile's password in the account's own keyring, which is what starts auto-login.
    OwnedProcess store;
    if (!account->start(store, QStringLiteral(KEYRING_STORE_BINARY),
            { profileName, QStringLiteral("pw"), QStringLiteral("secret") }, account->environment())
        || !QTest::qWaitFor([&store] { return store.hasFinished(); }, actionTimeoutMs)
        || !store.exitedWith(0)) {
        why = QStringLiteral("the account's keyring did not take the profile: ") + store.describe();
        return false;
    }
    const QJsonObject profiles { { profileName,
        QJsonObject { { QStringLiteral("host"), QStringLiteral("vpn.example.org") },
            { QStringLiteral("username"), QStringLiteral("bob") } } } };
    const QJsonObject settings { { QStringLiteral("minimize"), true },
        { QStringLiteral("autoLogin"), true }, { QStringLiteral("lastProfile"), profileName } };
    if (!writeAccountFile(
            QStringLiteral(".config/Corvane/profile.json"), QJsonDocument(profiles).toJson())
        || !writeAccountFile(
            QStringLiteral(".config/Corvane/config.json"), QJsonDocument(settings).toJson())) {
        why = QStringLiteral("cannot prepare the account's settings");
        return false;
    }
    client = std::make_unique<OwnedProcess>();
    if (!account->start(*client, QStringLiteral(CORVANE_BINARY), {}, environment)) {
        why = QStringLiteral("corvane did not start: ") + client->describe();
        return false;
    }
    return waitFor([this] { return !agent->requests(QStringLiteral("status")).isEmpty(); },
        QStringLiteral("the tunnel to come up by auto-login"), startupTimeoutMs);
}

bool TestE2eWayland::startSecond(const QString &activationToken)
{
    QProcessEnvironment environment = desktop->clientEnvironment();
    if (!activationToken.isEmpty())
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), activationToken);
    OwnedProcess second;
    const bool ended = account->start(second, QStringLiteral(CORVANE_BINARY), {}, environment)
        && QTest::qWaitFor([&second] { return second.hasFinished(); }, actionTimeoutMs);
    why = QStringLiteral("second start: ") + second.describe();
    return ended && second.exitedWith(0);
}

void TestE2eWayland::withoutTrayTheWindowStaysAndComesForward()
{
    // libwayland traces every request the client makes; a minimise would show there.
    QProcessEnvironment environment = desktop->clientEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    QVERIFY2(startConnectedClient(environment), qPrintable(why));

    // Minimise on connect found no tray: the window stays where the user can reach it.
    QVERIFY2(waitFor([this] { return view().mapped && view().visible; },
                 QStringLiteral("the window on screen")),
        qPrintable(why));

    // The user goes to another workspace. A start from a terminal has no token: the program asks
    // the compositor for nothing, neither to be activated nor for a token of its own.
    QVERIFY(desktop->command(QStringLiteral("workspace 2")));
    QVERIFY2(waitFor([this] { return !view().focused; }, QStringLiteral("the focus elsewhere")),
        qPrintable(why));
    QVERIFY2(startSecond(QString()), qPrintable(why));

    // With the launcher's token the compositor brings the window forward and focuses it. The
    // first instance hears the starts in order, so once this one has been acted on, the one
    // without a token has been too.
    const QString token = desktop->activationToken();
    QVERIFY2(!token.isEmpty(), qPrintable(desktop->errorString()));
    QVERIFY2(startSecond(token), qPrintable(why));
    QVERIFY2(waitFor([this] { return view().focused && view().visible; },
                 QStringLiteral("the window focused by the token")),
        qPrintable(why));
    const QList<QByteArray> activations = activationRequests(client->errors());
    QCOMPARE(activations.size(), 1);
    QVERIFY2(activations.first().contains(token.toUtf8()), activations.first().constData());

    // Closing it with the tunnel up is refused: with no tray to hide into, the window stays.
    QVERIFY(desktop->command(QStringLiteral("[app_id=\"%1\"] kill").arg(appId)));
    QVERIFY2(waitFor([this] { return client->errors().contains(".close()"); },
                 QStringLiteral("the close to reach the client")),
        qPrintable(why));
    // A start heard after the close has been handled finds the window still there.
    const QString later = desktop->activationToken();
    QVERIFY2(!later.isEmpty(), qPrintable(desktop->errorString()));
    QVERIFY2(startSecond(later), qPrintable(why));
    QVERIFY2(waitFor([this] { return view().mapped && view().visible && view().focused; },
                 QStringLiteral("the window still there after the close")),
        qPrintable(why));

    QVERIFY2(client->isRunning(), qPrintable(client->describe().right(4000)));

    const QByteArray trace = client->errors();
    QVERIFY2(trace.contains("xdg_toplevel@"), "the client's requests were not traced");
    QVERIFY2(!trace.contains(".set_minimized("), "the window was minimised");
    QVERIFY2(!trace.contains("systemTrayWindowChanged"), "Qt warned about the missing X11 tray");
}

void TestE2eWayland::withTrayItHidesAndComesBack()
{
    watcher = std::make_unique<OwnedProcess>();
    QVERIFY(account->start(
        *watcher, QStringLiteral(STATUS_NOTIFIER_WATCHER_BINARY), {}, account->environment()));
    QTRY_VERIFY2_WITH_TIMEOUT(
        watcher->output().contains("ready"), qPrintable(watcher->describe()), startupTimeoutMs);
    QVERIFY2(startConnectedClient(desktop->clientEnvironment()), qPrintable(why));

    // Minimise on connect hides the window into the tray, as on any desktop with one.
    QVERIFY2(waitFor([this] { return !view().mapped && watcher->output().contains("registered"); },
                 QStringLiteral("the window in the tray")),
        qPrintable(why));
    // A click on the icon brings it back.
    watcher->write("activate\n");
    QVERIFY2(waitFor([this] { return view().mapped && view().visible; },
                 QStringLiteral("the window back from the tray")),
        qPrintable(why));

    // Closed with the tunnel up, it goes into the tray again; a link failure brings it back.
    QVERIFY(desktop->command(QStringLiteral("[app_id=\"%1\"] kill").arg(appId)));
    QVERIFY2(waitFor([this] { return !view().mapped; }, QStringLiteral("the window hidden")),
        qPrintable(why));
    agent->kill();
    QVERIFY2(waitFor([this] { return view().mapped && view().visible; },
                 QStringLiteral("the window back after the link failure")),
        qPrintable(why));
    QVERIFY2(client->isRunning(), qPrintable(client->describe()));
    QVERIFY(!client->errors().contains("systemTrayWindowChanged"));
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestE2eWayland)
#include "test_e2e_wayland.moc"
