// The built program end to end: a private X server, the simulated agent on its fixed port, the
// throwaway keyring, and the client driven from outside as a person would drive it.

#include "clientsandbox.h"
#include "endtoend.h"
#include "keyring.h"
#include "morvixsimprocess.h"
#include "simulatedagent.h"
#include "testenvironment.h"
#include "timingband.h"
#include "timings.h"
#include "virtualdesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using EndToEnd::mainTitle;
using EndToEnd::startupTimeoutMs;
using EndToEnd::trayTitle;

const QString errorTitle = QStringLiteral("Error");
// The window is 490 x 330 on a screen with a device-pixel ratio of 1, centred on the screen.
const QRect expectedWindowGeometry(
    (VirtualDesktop::width - 490) / 2, (VirtualDesktop::height - 330) / 2, 490, 330);

struct Profile
{
    QString name;
    QString host;
    QString username;
    QString group;
    QString password;
    QString secret;
};

QJsonObject jsonObject(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestE2eCorvane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startSendsConfigAndClosingQuits();
    void startUpLanguageFollowsTheLocalSetting_data();
    void startUpLanguageFollowsTheLocalSetting();
    void secondStartBringsTheHiddenWindowBack();
    void otpConnectStatusAndDisconnect();
    void lostTunnelReconnectsWithTheSameParameters();
    void rejectedConnectShowsTheErrorBox();
    void closeHidesAndTrayQuitDisconnects();
    void unaskedCloseBringsTheWindowBack();
    void agentKilledMidConnect();
    void agentKilledMidSession();
    void agentOfAnotherUserGetsNothing();

private:
    // Without a notification area the window minimises where it would hide into the tray, so
    // the tests that expect it to hide have one.
    bool startDesktop(bool withNotificationArea = true);
    bool startAgent(const QStringList &options = {});
    // Puts the profile into "profile.json" and its password and secret into the keyring,
    // starts the client and waits for its window and its first "config".
    bool startClient(const Profile &profile);
    // The same up to the main window; it does not wait for the agent.
    bool startClientWindow(const Profile &profile);
    // Types the one-time password into the focused field of the main window and presses Return.
    bool connectWithOtp(const QString &otp);
    // Connects with the OTP and waits until the tunnel's status was asked for and the window has
    // gone into the tray, as it does with minimise on.
    bool connectIntoTheTray(const QString &otp);
    // Brings the hidden window back the way a user can without a tray: start the program again.
    bool startAgainAndSeeTheWindow();
    bool focusWindow(const QString &title);
    bool failWith(const QString &reason);

    Profile profileForThisTest() const;
    QList<QJsonObject> configRequestsOfThisClient() const;
    QList<QJsonObject> connectRequestsFor(const Profile &profile) const;
    bool mainWindowShown() { return desktop->x().hasViewableTopLevel(mainTitle); }
    // The client's icon, embedded in the panel's notification area; id 0 while there is none.
    XDisplay::Window trayIcon() { return desktop->x().viewableEmbedded(trayTitle); }
    // The tray's context menu while it is open; id 0 otherwise.
    XDisplay::Window trayMenu();
    void saveScreenshot(const QString &name);
    // The screen once the client has finished painting (or after a while, if it never does).
    QImage steadyScreen(bool *steady = nullptr);
    // Waits until most of the window differs from before: another tab page, not a focus frame.
    bool waitForNewPage(const QImage &before, const QString &what);
    // Where the Connect button and the status line are; the busy indicator spins above.
    QRect buttonAndStatusLine();
    // Ends the agent as a crash would and waits until the window shows the broken link.
    bool killAgentAndSeeTheBrokenLink();

    QString why;
    QString screenshotDir;
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<VirtualDesktop> desktop;
    std::unique_ptr<MorvixSimProcess> agent;
    std::unique_ptr<ClientSandbox> client;
    // Waits for what the client does; on a timeout, why says what did not come.
    const EndToEndWait waitFor { client, agent, why };
};

void TestE2eCorvane::initTestCase()
{
    // These are the test's instruments; without them it cannot say anything, so it fails.
    const QString missing = VirtualDesktop::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY2(QFileInfo(QStringLiteral(CORVANE_BINARY)).isExecutable(), CORVANE_BINARY);
    QVERIFY2(QFileInfo(QStringLiteral(MORVIX_SIM_BINARY)).isExecutable(), MORVIX_SIM_BINARY);
    REQUIRE_SECRET_SERVICE();
    screenshotDir = QStringLiteral(E2E_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(screenshotDir));
    qInfo("Screenshots go to %s", qPrintable(screenshotDir));
}

void TestE2eCorvane::init()
{
    why.clear();
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
}

void TestE2eCorvane::cleanup()
{
    if (QTest::currentTestFailed() && desktop && desktop->x().isOpen()) {
        saveScreenshot(QStringLiteral("failed-%1").arg(QTest::currentTestFunction()));
        if (client)
            qInfo("client: %s", qPrintable(client->first().describe()));
        if (agent) {
            for (const QJsonObject &line : agent->records())
                qInfo("agent record: %s",
                    QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        }
    }
    // The client goes first so it never sees its X server or its agent vanish under it.
    client.reset();
    agent.reset();
    desktop.reset();
    scratch.reset();
}

bool TestE2eCorvane::failWith(const QString &reason)
{
    why = reason;
    return false;
}

bool TestE2eCorvane::startDesktop(bool withNotificationArea)
{
    desktop = std::make_unique<VirtualDesktop>();
    if (!desktop->start())
        return failWith(desktop->errorString());
    if (withNotificationArea && !desktop->startNotificationArea())
        return failWith(desktop->errorString());
    return true;
}

bool TestE2eCorvane::startAgent(const QStringList &options)
{
    agent = std::make_unique<MorvixSimProcess>(scratch->filePath(QStringLiteral("agent.jsonl")));
    if (!agent->startAsAgent(options))
        return failWith(agent->errorString());
    return true;
}

Profile TestE2eCorvane::profileForThisTest() const
{
    // Names and passwords beyond ASCII, and one name per test so that the entries the tests
    // leave in the shared keyring of the run never meet.
    Profile profile;
    profile.name = QStringLiteral("Büro %1").arg(QString::fromLatin1(QTest::currentTestFunction()));
    profile.host = QStringLiteral("vpn.example.org");
    profile.username = QStringLiteral("alice");
    profile.group = QStringLiteral("staff");
    profile.password = QStringLiteral("Grüße-pw 7");
    profile.secret = QStringLiteral("s€cret-42");
    return profile;
}

bool TestE2eCorvane::startClient(const Profile &profile)
{
    if (!startClientWindow(profile))
        return false;
    return waitFor([this] { return !configRequestsOfThisClient().isEmpty(); },
        QStringLiteral("the first \"config\""), startupTimeoutMs);
}

bool TestE2eCorvane::startClientWindow(const Profile &profile)
{
    if (!Keyring::store(profile.name, profile.password)
        || !Keyring::store(Keyring::secretKey(profile.name), profile.secret))
        return failWith(QStringLiteral("the keyring did not take the profile's entries"));

    client = std::make_unique<ClientSandbox>(desktop->displayName());
    const QJsonObject profiles { { profile.name,
        QJsonObject { { QStringLiteral("group"), profile.group },
            { QStringLiteral("host"), profile.host },
            { QStringLiteral("username"), profile.username } } } };
    if (!client->isValid() || !client->writeProfileFile(QJsonDocument(profiles).toJson()))
        return failWith(QStringLiteral("cannot prepare the client's home"));
    if (!client->start())
        return failWith(QStringLiteral("corvane did not start: ") + client->first().describe());

    return waitFor(
        [this] { return mainWindowShown(); }, QStringLiteral("the main window"), startupTimeoutMs);
}

bool TestE2eCorvane::focusWindow(const QString &title)
{
    const XDisplay::Window window = desktop->x().viewableTopLevel(title);
    if (!window.id)
        return failWith(QStringLiteral("no window \"%1\" on the screen").arg(title));
    desktop->x().focus(window.id);
    return true;
}

bool TestE2eCorvane::connectWithOtp(const QString &otp)
{
    if (!focusWindow(mainTitle))
        return false;
    if (!desktop->typeText(otp) || !desktop->pressKeys({ QStringLiteral("Return") }))
        return failWith(desktop->errorString());
    return true;
}

bool TestE2eCorvane::connectIntoTheTray(const QString &otp)
{
    return connectWithOtp(otp)
        && waitFor(
            [this] {
                return !mainWindowShown() && agent->methods().contains(QStringLiteral("status"));
            },
            QStringLiteral("the window in the tray"));
}

bool TestE2eCorvane::startAgainAndSeeTheWindow()
{
    QString second;
    if (!client->startSecond(&second))
        return failWith(
            QStringLiteral("the second start did not hand over and end with 0: ") + second);
    return waitFor([this] { return mainWindowShown(); },
        QStringLiteral("the window to come back after the second start"));
}

QList<QJsonObject> TestE2eCorvane::configRequestsOfThisClient() const
{
    // Another program on this machine may reach the agent's port too; ours names its own
    // temporary directory as the log path.
    QList<QJsonObject> found;
    for (const QJsonObject &request : agent->requests(QStringLiteral("config"))) {
        if (request.value(QLatin1String("params"))[QLatin1String("log_path")] == client->tempDir())
            found.append(request);
    }
    return found;
}

QList<QJsonObject> TestE2eCorvane::connectRequestsFor(const Profile &profile) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &request : agent->requests(QStringLiteral("connect"))) {
        if (request.value(QLatin1String("params"))[QLatin1String("username")] == profile.username)
            found.append(request);
    }
    return found;
}

XDisplay::Window TestE2eCorvane::trayMenu()
{
    // A menu is a mapped top-level window that no window manager may decorate or move.
    for (const XDisplay::Window &window : desktop->x().windows()) {
        if (window.topLevel && window.viewable && window.overrideRedirect
            && window.title == trayTitle)
            return window;
    }
    return {};
}

QImage TestE2eCorvane::steadyScreen(bool *steady)
{
    // Two grabs in a row that agree mean the client has painted. A busy indicator never holds
    // still, so after a while the screen is taken as it is.
    QImage previous = desktop->x().grabScreen();
    const bool same = QTest::qWaitFor(
        [&] {
            const QImage current = desktop->x().grabScreen();
            const bool unchanged = current == previous;
            previous = current;
            return unchanged;
        },
        3000);
    if (steady)
        *steady = same;
    return previous;
}

bool TestE2eCorvane::waitForNewPage(const QImage &before, const QString &what)
{
    // A focus frame or a line of text is a few hundred pixels; a tab page is many thousands.
    constexpr int pagePixels = 5000;
    return waitFor(
        [&] {
            const QImage now = desktop->x().grabScreen();
            int differing = 0;
            for (int y = 0; y < now.height() && y < before.height(); ++y) {
                const auto *a = reinterpret_cast<const QRgb *>(now.constScanLine(y));
                const auto *b = reinterpret_cast<const QRgb *>(before.constScanLine(y));
                for (int x = 0; x < now.width() && x < before.width(); ++x)
                    differing += a[x] != b[x] ? 1 : 0;
            }
            return differing > pagePixels;
        },
        what);
}

QRect TestE2eCorvane::buttonAndStatusLine()
{
    const QRect window = desktop->x().viewableTopLevel(mainTitle).geometry;
    return window.adjusted(0, window.height() * 3 / 5, 0, 0);
}

bool TestE2eCorvane::killAgentAndSeeTheBrokenLink()
{
    const QRect region = buttonAndStatusLine();
    const QImage before = steadyScreen().copy(region);
    agent->kill();
    return waitFor([&] { return desktop->x().grabScreen().copy(region) != before; },
        QStringLiteral("the window to show the broken link"));
}

void TestE2eCorvane::saveScreenshot(const QString &name)
{
    bool steady = false;
    steadyScreen(&steady);
    if (!steady)
        qInfo("The screen is still moving; %s shows one moment of it", qPrintable(name));
    const QString path = desktop->saveScreenshot(screenshotDir, name);
    if (path.isEmpty())
        qWarning("Could not save the screenshot %s", qPrintable(name));
    else
        qInfo("Screenshot: %s", qPrintable(path));
}

void TestE2eCorvane::startSendsConfigAndClosingQuits()
{
    QVERIFY2(startDesktop() && startAgent(), qPrintable(why));
    const Profile profile = profileForThisTest();
    QVERIFY2(startClient(profile), qPrintable(why));

    const XDisplay::Window window = desktop->x().viewableTopLevel(mainTitle);
    QCOMPARE(window.geometry, expectedWindowGeometry);
    saveScreenshot(QStringLiteral("01-started"));

    const QList<QJsonObject> configs = configRequestsOfThisClient();
    QCOMPARE(configs.size(), 1);
    const QJsonObject config = configs.first();
    QCOMPARE(config.value(QLatin1String("id")).toInt(-1), 1);
    QCOMPARE(config.value(QLatin1String("jsonrpc")).toString(), QStringLiteral("2.0"));
    QCOMPARE(config.value(QLatin1String("frame")).toString(), QStringLiteral("binary"));
    QVERIFY2(config.value(QLatin1String("compact")).toBool(),
        "the request is not compact, key-ordered JSON");
    const QJsonObject expectedParams {
        { QStringLiteral("agent_name"), QStringLiteral("Corvane Secure Client") },
        { QStringLiteral("agent_version"), QStringLiteral("0.9.6") },
        { QStringLiteral("cisco_compat"), false },
        { QStringLiteral("log_level"), QStringLiteral("Info") },
        { QStringLiteral("log_path"), client->tempDir() },
        { QStringLiteral("no_dtls"), false },
        { QStringLiteral("skip_verify"), false },
    };
    QCOMPARE(config.value(QLatin1String("params")).toObject(), expectedParams);
    QCOMPARE(agent->connectionEvents().first().value(QLatin1String("path")).toString(),
        QStringLiteral("/rpc"));

    // No tunnel is up, so closing the window ends the program, and the link closes normally.
    desktop->x().requestClose(window.id);
    QVERIFY2(waitFor([this] { return client->first().hasFinished(); },
                 QStringLiteral("the program to end")),
        qPrintable(why));
    QVERIFY2(client->first().exitedWith(0), qPrintable(client->first().describe()));
    QVERIFY2(waitFor(
                 [this] {
                     const QList<QJsonObject> events = agent->connectionEvents();
                     return events.last().value(QLatin1String("event")) == QLatin1String("close");
                 },
                 QStringLiteral("the agent to see the link close")),
        qPrintable(why));
    QCOMPARE(agent->connectionEvents().last().value(QLatin1String("code")).toInt(), 1000);
    QVERIFY(agent->requests(QStringLiteral("disconnect")).isEmpty());
    QVERIFY(agent->requests(QStringLiteral("connect")).isEmpty());
    // The first run creates the configuration file but writes nothing until a setting changes.
    QVERIFY(QFileInfo::exists(client->configDir() + QStringLiteral("/config.json")));
    QCOMPARE(client->configFile(), QByteArray());
}

void TestE2eCorvane::startUpLanguageFollowsTheLocalSetting_data()
{
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("title");
    QTest::newRow("local language on: Chinese title")
        << true << QStringLiteral("Corvane 安全客户端 v0.9.6");
    QTest::newRow("local language off: English title") << false << mainTitle;
}

void TestE2eCorvane::startUpLanguageFollowsTheLocalSetting()
{
    QFETCH(bool, local);
    QFETCH(QString, title);
    // No agent: the decision is made before the window exists, whatever the link does later.
    QVERIFY2(startDesktop(), qPrintable(why));
    client = std::make_unique<ClientSandbox>(desktop->displayName());
    client->setLanguage(QStringLiteral("zh_CN.UTF-8"));
    QVERIFY(client->isValid());
    QVERIFY(client->writeConfigFile(
        QJsonDocument(QJsonObject { { QStringLiteral("local"), local } }).toJson()));
    QVERIFY2(client->start(), qPrintable(client->first().describe()));

    QVERIFY2(waitFor([&] { return desktop->x().hasViewableTopLevel(title); },
                 QStringLiteral("a window titled \"%1\"").arg(title), startupTimeoutMs),
        qPrintable(why));
}

void TestE2eCorvane::secondStartBringsTheHiddenWindowBack()
{
    QVERIFY2(startDesktop() && startAgent(), qPrintable(why));
    const Profile profile = profileForThisTest();
    QVERIFY2(startClient(profile), qPrintable(why));
    QVERIFY2(connectIntoTheTray(QStringLiteral("271828")), qPrintable(why));
    QVERIFY(!mainWindowShown());

    // The second start hands over to the first and ends; the first shows its window again.
    QVERIFY2(startAgainAndSeeTheWindow(), qPrintable(why));
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));
}

void TestE2eCorvane::otpConnectStatusAndDisconnect()
{
    QVERIFY2(startDesktop() && startAgent(), qPrintable(why));
    const Profile profile = profileForThisTest();
    QVERIFY2(startClient(profile), qPrintable(why));
    const QByteArray profileFileBefore = client->profileFile();

    // The OTP field has the focus from the start: typing and Return are all it takes.
    const QString otp = QStringLiteral("482913");
    QVERIFY2(connectWithOtp(otp), qPrintable(why));
    QVERIFY2(waitFor([&] { return !connectRequestsFor(profile).isEmpty(); },
                 QStringLiteral("\"connect\"")),
        qPrintable(why));
    const QJsonObject connect = connectRequestsFor(profile).first();
    QCOMPARE(connect.value(QLatin1String("id")).toInt(-1), 2);
    const QJsonObject expectedParams {
        { QStringLiteral("group"), profile.group },
        { QStringLiteral("host"), profile.host },
        { QStringLiteral("password"), SimulatedAgent::hashed(profile.password + otp) },
        { QStringLiteral("secret"), SimulatedAgent::hashed(profile.secret) },
        { QStringLiteral("username"), profile.username },
    };
    QCOMPARE(connect.value(QLatin1String("params")).toObject(), expectedParams);

    QVERIFY2(waitFor(
                 [this] {
                     const QStringList methods = agent->methods();
                     return methods.indexOf(QStringLiteral("status"),
                                methods.indexOf(QStringLiteral("connect")))
                         > 0;
                 },
                 QStringLiteral("\"status\" after the connect")),
        qPrintable(why));
    // Minimise on connect is on by default: the window goes into the tray.
    QVERIFY2(waitFor([this] { return !mainWindowShown(); },
                 QStringLiteral("the window to hide into the tray")),
        qPrintable(why));
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));
    QVERIFY2(waitFor(
                 [&] {
                     return jsonObject(client->configFile()).value(QLatin1String("lastProfile"))
                         == profile.name;
                 },
                 QStringLiteral("\"lastProfile\" in config.json")),
        qPrintable(why));

    QVERIFY2(startAgainAndSeeTheWindow(), qPrintable(why));
    saveScreenshot(QStringLiteral("02-connected-shown"));

    // Ctrl+Tab turns the tab widget to the Status tab, Ctrl+Shift+Tab back to Gateway.
    QVERIFY2(focusWindow(mainTitle), qPrintable(why));
    const QImage gateway = steadyScreen();
    QVERIFY2(
        desktop->pressKeys({ QStringLiteral("ctrl+Tab") }), qPrintable(desktop->errorString()));
    QVERIFY2(waitForNewPage(gateway, QStringLiteral("the Status tab")), qPrintable(why));
    saveScreenshot(QStringLiteral("03-status-tab"));
    const QImage status = steadyScreen();
    QVERIFY2(desktop->pressKeys({ QStringLiteral("ctrl+shift+Tab") }),
        qPrintable(desktop->errorString()));
    QVERIFY2(waitForNewPage(status, QStringLiteral("the Gateway tab again")), qPrintable(why));

    // With the inputs locked while connected, the keyboard focus rests on Disconnect.
    const QImage connected = steadyScreen();
    QVERIFY2(desktop->pressKeys({ QStringLiteral("space") }), qPrintable(desktop->errorString()));
    QVERIFY2(waitFor([this] { return !agent->requests(QStringLiteral("disconnect")).isEmpty(); },
                 QStringLiteral("\"disconnect\"")),
        qPrintable(why));
    const QJsonObject disconnect = agent->requests(QStringLiteral("disconnect")).first();
    QCOMPARE(disconnect.value(QLatin1String("id")).toInt(-1), 3);
    QCOMPARE(disconnect.value(QLatin1String("params")).toObject(), QJsonObject());
    QVERIFY2(waitFor([&] { return desktop->x().grabScreen() != connected; },
                 QStringLiteral("the window to show the disconnected state")),
        qPrintable(why));
    saveScreenshot(QStringLiteral("04-disconnected"));
    QVERIFY2(mainWindowShown(), "a disconnect the user asked for must leave the window shown");

    // Tunnel down: closing the window ends the program.
    desktop->x().requestClose(desktop->x().viewableTopLevel(mainTitle).id);
    QVERIFY2(waitFor([this] { return client->first().hasFinished(); },
                 QStringLiteral("the program to end")),
        qPrintable(why));
    QVERIFY2(client->first().exitedWith(0), qPrintable(client->first().describe()));

    // Nothing lost, nothing leaked: the profile file as it was and without credentials, the
    // credentials where they were.
    QCOMPARE(client->profileFile(), profileFileBefore);
    const QJsonObject stored = jsonObject(client->profileFile()).value(profile.name).toObject();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(QLatin1String("password")));
    QVERIFY(!stored.contains(QLatin1String("secret")));
    QCOMPARE(jsonObject(client->configFile()).value(QLatin1String("lastProfile")).toString(),
        profile.name);
    QCOMPARE(Keyring::read(profile.name), profile.password);
    QCOMPARE(Keyring::read(Keyring::secretKey(profile.name)), profile.secret);
}

void TestE2eCorvane::lostTunnelReconnectsWithTheSameParameters()
{
    QVERIFY2(startDesktop() && startAgent(), qPrintable(why));
    const Profile profile = profileForThisTest();
    QVERIFY2(startClient(profile), qPrintable(why));
    QVERIFY2(connectIntoTheTray(QStringLiteral("775101")), qPrintable(why));
    const QJsonObject connectParams
        = connectRequestsFor(profile).first().value(QLatin1String("params")).toObject();

    QElapsedTimer sinceLost;
    sinceLost.start();
    QVERIFY2(agent->commandSucceeds(QStringLiteral("lost gateway stopped answering")),
        qPrintable(agent->describe()));
    // A loss is no reason to pull the window out of the tray; the reconnect follows silently.
    bool shownMeanwhile = false;
    QVERIFY2(waitFor(
                 [&] {
                     shownMeanwhile = shownMeanwhile || mainWindowShown();
                     return !agent->requests(QStringLiteral("reconnect")).isEmpty();
                 },
                 QStringLiteral("\"reconnect\"")),
        qPrintable(why));
    const qint64 delay = sinceLost.elapsed();
    QVERIFY2(!shownMeanwhile, "the window came out of the tray when the tunnel was lost");
    // Measured across processes, from the command to the record file, so only the lower bound
    // is the program's; the upper one would be the machine's.
    QVERIFY2(delay >= TimingBand::earliest(Timings::ReconnectDelay).count(),
        qPrintable(QStringLiteral("reconnect came %1 ms after the loss").arg(delay)));

    const QJsonObject reconnect = agent->requests(QStringLiteral("reconnect")).first();
    QCOMPARE(reconnect.value(QLatin1String("id")).toInt(-1), 4);
    // The same parameters, the one-time password included, although the field was cleared.
    QCOMPARE(reconnect.value(QLatin1String("params")).toObject(), connectParams);
    QVERIFY2(waitFor([this] { return agent->requests(QStringLiteral("status")).size() == 2; },
                 QStringLiteral("\"status\" after the reconnect")),
        qPrintable(why));
    QCOMPARE(agent->requests(QStringLiteral("reconnect")).size(), 1);
    QCOMPARE(connectRequestsFor(profile).size(), 1);
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));
    QVERIFY2(!mainWindowShown(), "the window came out of the tray after the reconnect");
}

void TestE2eCorvane::rejectedConnectShowsTheErrorBox()
{
    const Profile profile = profileForThisTest();
    const QString rejectedOtp = QStringLiteral("000000");
    QVERIFY2(startDesktop()
            && startAgent({ QStringLiteral("--reject-password"), profile.password + rejectedOtp }),
        qPrintable(why));
    QVERIFY2(startClient(profile), qPrintable(why));

    QVERIFY2(connectWithOtp(rejectedOtp), qPrintable(why));
    QVERIFY2(waitFor([this] { return desktop->x().hasViewableTopLevel(errorTitle); },
                 QStringLiteral("the error box")),
        qPrintable(why));
    saveScreenshot(QStringLiteral("05-error-box"));
    QVERIFY(mainWindowShown());
    QCOMPARE(connectRequestsFor(profile).size(), 1);

    QVERIFY2(focusWindow(errorTitle), qPrintable(why));
    QVERIFY2(desktop->pressKeys({ QStringLiteral("Return") }), qPrintable(desktop->errorString()));
    QVERIFY2(waitFor([this] { return !desktop->x().hasViewableTopLevel(errorTitle); },
                 QStringLiteral("the error box to close")),
        qPrintable(why));
    QVERIFY(mainWindowShown());
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));
    QVERIFY(agent->requests(QStringLiteral("status")).isEmpty());
    QVERIFY(
        jsonObject(client->configFile()).value(QLatin1String("lastProfile")).toString().isEmpty());

    // The rejection wedges nothing: the user replaces the one-time password and gets in.
    const QString goodOtp = QStringLiteral("246810");
    QVERIFY2(focusWindow(mainTitle), qPrintable(why));
    QVERIFY2(desktop->pressKeys({ QStringLiteral("ctrl+a") }), qPrintable(desktop->errorString()));
    QVERIFY2(connectWithOtp(goodOtp), qPrintable(why));
    QVERIFY2(waitFor([&] { return connectRequestsFor(profile).size() == 2; },
                 QStringLiteral("the second \"connect\"")),
        qPrintable(why));
    QCOMPARE(connectRequestsFor(profile)
                 .last()[QLatin1String("params")][QLatin1String("password")]
                 .toString(),
        SimulatedAgent::hashed(profile.password + goodOtp));
    QVERIFY2(waitFor([this] { return !agent->requests(QStringLiteral("status")).isEmpty(); },
                 QStringLiteral("\"status\" after the accepted connect")),
        qPrintable(why));
    QVERIFY2(waitFor([this] { return !mainWindowShown(); },
                 QStringLiteral("the window to hide into the tray")),
        qPrintable(why));
}

void TestE2eCorvane::closeHidesAndTrayQuitDisconnects()
{
    QVERIFY2(startDesktop(true) && startAgent(), qPrintable(why));
    const Profile profile = profileForThisTest();
    QVERIFY2(startClient(profile), qPrintable(why));
    QVERIFY2(connectWithOtp(QStringLiteral("123123")), qPrintable(why));
    QVERIFY2(waitFor([this] { return agent->methods().contains(QStringLiteral("status")); },
                 QStringLiteral("the tunnel to come up")),
        qPrintable(why));

    // Hidden into the tray, the icon embedded in the panel's notification area.
    QVERIFY2(waitFor([&] { return !mainWindowShown() && trayIcon().id != 0; },
                 QStringLiteral("the window in the tray")),
        qPrintable(why));

    // With a tunnel up, the window's close button only hides it.
    QVERIFY2(startAgainAndSeeTheWindow(), qPrintable(why));
    desktop->x().requestClose(desktop->x().viewableTopLevel(mainTitle).id);
    QVERIFY2(waitFor([this] { return !mainWindowShown(); },
                 QStringLiteral("the window to hide on close")),
        qPrintable(why));
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));
    QVERIFY(agent->requests(QStringLiteral("disconnect")).isEmpty());

    // The tray's menu: a right click on the icon, then a click on its last entry, Quit.
    const XDisplay::Window icon = trayIcon();
    QVERIFY2(icon.id, "the tray icon went away");
    QVERIFY2(desktop->moveMouseTo(icon.geometry.center()) && desktop->click(3),
        qPrintable(desktop->errorString()));
    QVERIFY2(waitFor([this] { return trayMenu().id != 0; }, QStringLiteral("the tray menu")),
        qPrintable(why));
    const QRect menu = trayMenu().geometry;
    const QImage unmarked = steadyScreen().copy(menu);
    // Quit is the last of the menu's entries, each some twenty pixels high.
    QVERIFY2(desktop->moveMouseTo(QPoint(menu.center().x(), menu.bottom() - 10)),
        qPrintable(desktop->errorString()));
    QVERIFY2(waitFor([&] { return desktop->x().grabScreen().copy(menu) != unmarked; },
                 QStringLiteral("the entry under the pointer to light up")),
        qPrintable(why));
    saveScreenshot(QStringLiteral("06-tray-menu"));
    QVERIFY2(desktop->click(1), qPrintable(desktop->errorString()));

    QVERIFY2(waitFor([this] { return client->first().hasFinished(); },
                 QStringLiteral("the program to quit")),
        qPrintable(why));
    QVERIFY2(client->first().exitedWith(0), qPrintable(client->first().describe()));
    // On the way out the client asks the agent to close the tunnel, then closes the link.
    QVERIFY2(waitFor(
                 [this] {
                     const QList<QJsonObject> records = agent->records();
                     return !records.isEmpty()
                         && records.last().value(QLatin1String("event")) == QLatin1String("close");
                 },
                 QStringLiteral("the link to close")),
        qPrintable(why));
    const QList<QJsonObject> records = agent->records();
    QCOMPARE(records.at(records.size() - 2).value(QLatin1String("method")).toString(),
        QStringLiteral("disconnect"));
    QCOMPARE(records.last().value(QLatin1String("code")).toInt(), 1000);
}

void TestE2eCorvane::unaskedCloseBringsTheWindowBack()
{
    QVERIFY2(startDesktop(true) && startAgent(), qPrintable(why));
    const Profile profile = profileForThisTest();
    QVERIFY2(startClient(profile), qPrintable(why));
    QVERIFY2(connectWithOtp(QStringLiteral("909090")), qPrintable(why));
    QVERIFY2(waitFor(
                 [this] {
                     return !mainWindowShown() && trayIcon().id != 0
                         && agent->methods().contains(QStringLiteral("status"));
                 },
                 QStringLiteral("the window in the tray")),
        qPrintable(why));

    const XDisplay::Window icon = trayIcon();
    QVERIFY2(icon.id, "no tray icon while the window is in the tray");
    const QImage connectedIcon = steadyScreen().copy(icon.geometry);

    // The agent closes the tunnel on its own: the user did not ask, so the window comes back.
    QVERIFY2(agent->commandSucceeds(QStringLiteral("closed gateway closed the session")),
        qPrintable(agent->describe()));
    QVERIFY2(
        waitFor([this] { return mainWindowShown(); }, QStringLiteral("the window to come back")),
        qPrintable(why));
    QVERIFY2(waitFor([&] { return desktop->x().grabScreen().copy(icon.geometry) != connectedIcon; },
                 QStringLiteral("the tray icon to leave the connected picture")),
        qPrintable(why));
    saveScreenshot(QStringLiteral("07-closed-by-agent"));
    QVERIFY(agent->requests(QStringLiteral("reconnect")).isEmpty());
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));
}

void TestE2eCorvane::agentKilledMidConnect()
{
    QVERIFY2(startDesktop() && startAgent(), qPrintable(why));
    const Profile profile = profileForThisTest();
    QVERIFY2(startClient(profile), qPrintable(why));

    // The agent takes the connect in and never answers it; then it dies.
    QVERIFY2(agent->commandSucceeds(QStringLiteral("silent on")), qPrintable(agent->describe()));
    QVERIFY2(connectWithOtp(QStringLiteral("314159")), qPrintable(why));
    QVERIFY2(waitFor([&] { return !connectRequestsFor(profile).isEmpty(); },
                 QStringLiteral("\"connect\"")),
        qPrintable(why));
    QVERIFY2(killAgentAndSeeTheBrokenLink(), qPrintable(why));

    // Still alive and still the one instance: a second start hands over to it.
    QVERIFY2(startAgainAndSeeTheWindow(), qPrintable(why));
    saveScreenshot(QStringLiteral("08-agent-killed-mid-connect"));
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));

    // The link stays broken for the rest of the run: with an agent back on the port, Return in
    // the OTP field reaches nobody. Closing the window afterwards proves that the key was
    // handled, since the client handles its events in order.
    MorvixSimProcess revived(scratch->filePath(QStringLiteral("revived.jsonl")));
    QVERIFY2(revived.startAsAgent(), qPrintable(revived.errorString()));
    QVERIFY2(connectWithOtp(QStringLiteral("271828")), qPrintable(why));
    desktop->x().requestClose(desktop->x().viewableTopLevel(mainTitle).id);
    QVERIFY2(waitFor([this] { return client->first().hasFinished(); },
                 QStringLiteral("the program to end")),
        qPrintable(why));
    QVERIFY2(client->first().exitedWith(0), qPrintable(client->first().describe()));
    for (const QJsonObject &request : revived.records()) {
        QVERIFY2(
            request.value(QLatin1String("params"))[QLatin1String("username")] != profile.username
                && request.value(QLatin1String("params"))[QLatin1String("log_path")]
                    != client->tempDir(),
            "the client reached the agent again after its link had failed");
    }
}

void TestE2eCorvane::agentKilledMidSession()
{
    QVERIFY2(startDesktop() && startAgent(), qPrintable(why));
    const Profile profile = profileForThisTest();
    QVERIFY2(startClient(profile), qPrintable(why));
    QVERIFY2(connectIntoTheTray(QStringLiteral("161803")), qPrintable(why));

    agent->kill();
    // The user must learn that the agent is gone: the window comes out of the tray.
    QVERIFY2(
        waitFor([this] { return mainWindowShown(); }, QStringLiteral("the window to come back")),
        qPrintable(why));
    saveScreenshot(QStringLiteral("09-agent-killed-mid-session"));
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));
    QVERIFY2(startAgainAndSeeTheWindow(), qPrintable(why));

    // The tunnel counts as down now, so closing the window ends the program normally.
    desktop->x().requestClose(desktop->x().viewableTopLevel(mainTitle).id);
    QVERIFY2(waitFor([this] { return client->first().hasFinished(); },
                 QStringLiteral("the program to end")),
        qPrintable(why));
    QVERIFY2(client->first().exitedWith(0), qPrintable(client->first().describe()));
    QCOMPARE(Keyring::read(profile.name), profile.password);
}

void TestE2eCorvane::agentOfAnotherUserGetsNothing()
{
    // "nobody", as setpriv lends it, stands for another user on a shared machine.
    constexpr uint otherUser = 65534;
    // The status line is one line of text; a button or a tab page is far taller.
    constexpr int textLineHeight = 30;
    const Profile profile = profileForThisTest();
    QVERIFY2(startDesktop(), qPrintable(why));

    // The window as it is when the link to the agent fails, where the Connect button and the
    // status line are: linked to an agent of this user's own, which then dies.
    QVERIFY2(
        startAgent() && startClient(profile) && killAgentAndSeeTheBrokenLink(), qPrintable(why));
    const QImage failed = steadyScreen().copy(buttonAndStatusLine());
    desktop->x().requestClose(desktop->x().viewableTopLevel(mainTitle).id);
    QVERIFY2(waitFor([this] { return client->first().hasFinished(); },
                 QStringLiteral("the program to end")),
        qPrintable(why));

    // The agent's port taken by the other account.
    QVERIFY(QFile::setPermissions(
        scratch->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther));
    agent = std::make_unique<MorvixSimProcess>(scratch->filePath(QStringLiteral("other.jsonl")));
    agent->runAs(otherUser);
    QVERIFY2(agent->startAsAgent(), qPrintable(agent->errorString()));
    QVERIFY2(startClientWindow(profile), qPrintable(why));
    QVERIFY2(waitFor([this] { return agent->connectionEvents().size() == 2; },
                 QStringLiteral("the link to open and close")),
        qPrintable(why));
    QVERIFY2(
        client->first().errors().contains("uid 65534"), qPrintable(client->first().describe()));
    const QImage untrusted = steadyScreen().copy(buttonAndStatusLine());
    saveScreenshot(QStringLiteral("10-agent-of-another-user"));

    // Everything as after the failed link, the disabled Connect button included, but for the one
    // line that says why.
    int top = untrusted.height();
    int bottom = -1;
    for (int y = 0; y < untrusted.height(); ++y) {
        if (std::memcmp(
                untrusted.constScanLine(y), failed.constScanLine(y), untrusted.bytesPerLine())
            != 0) {
            top = std::min(top, y);
            bottom = y;
        }
    }
    QVERIFY2(bottom >= 0, "the status line reads as after any failed link");
    QVERIFY2(bottom - top < textLineHeight,
        qPrintable(QStringLiteral("rows %1 to %2 differ from the window after a failed link")
                       .arg(top)
                       .arg(bottom)));
    QVERIFY2(agent->methods().isEmpty(), qPrintable(agent->methods().join(QLatin1Char(' '))));
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));
}

QTEST_MAIN(TestE2eCorvane)
#include "test_e2e_corvane.moc"
