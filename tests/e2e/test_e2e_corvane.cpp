// The built program end to end: a private X server, the simulated agent on its fixed port, the
// throwaway keyring, and the client driven from outside as a person would drive it.

#include "endtoendsuite.h"
#include "profilefields.h"
#include "simulatedagent.h"
#include "testenvironment.h"
#include "timingband.h"
#include "timings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using Desktop = EndToEndFixture::Desktop;

const QString mainTitle = EndToEndFixture::mainTitle;
const QString errorTitle = QStringLiteral("Error");
// The window is 490 x 330 on a screen with a device-pixel ratio of 1, centred on the screen.
const QRect expectedWindowGeometry(
    (VirtualDesktop::width - 490) / 2, (VirtualDesktop::height - 330) / 2, 490, 330);

QJsonObject jsonObject(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestE2eCorvane : public EndToEndSuite
{
    Q_OBJECT

private slots:
    void initTestCase();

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
    // Puts the profile into "profile.json" and its password and secret into the keyring,
    // starts the client and waits for its window and its first "config".
    bool startClient(const ProfileFields &profile);
    // The same up to the main window; it does not wait for the agent.
    bool startClientWindow(const ProfileFields &profile);
    // Types the one-time password into the focused field of the main window and presses Return.
    bool connectWithOtp(const QString &otp);
    // Connects with the OTP and waits until the tunnel's status was asked for and the window has
    // gone into the tray, as it does with minimise on.
    bool connectIntoTheTray(const QString &otp);
    // Brings the hidden window back the way a user can without a tray: start the program again.
    bool startAgainAndSeeTheWindow();

    ProfileFields profileForThisTest() const;
    QList<QJsonObject> configRequestsOfThisClient() const;
    QList<QJsonObject> connectRequestsFor(const ProfileFields &profile) const;
    // Waits until most of the window differs from before: another tab page, not a focus frame.
    bool waitForNewPage(const QImage &before, const QString &what);
    // Where the Connect button and the status line are; the busy indicator spins above.
    QRect buttonAndStatusLine();
    // Ends the agent as a crash would and waits until the window shows the broken link.
    bool killAgentAndSeeTheBrokenLink();
};

void TestE2eCorvane::initTestCase()
{
    // These are the test's instruments; without them it cannot say anything, so it fails.
    const QString missing = EndToEndFixture::missingTools(Desktop::X);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    REQUIRE_SECRET_SERVICE();
}

bool TestE2eCorvane::startDesktop(bool withNotificationArea)
{
    return e2e->start(withNotificationArea ? Desktop::XWithNotificationArea : Desktop::X);
}

ProfileFields TestE2eCorvane::profileForThisTest() const
{
    // Names and passwords beyond ASCII, and one name per test so that the entries the tests
    // leave in the shared keyring of the run never meet.
    ProfileFields profile;
    profile.name = QStringLiteral("Büro %1").arg(QString::fromLatin1(QTest::currentTestFunction()));
    profile.host = QStringLiteral("vpn.example.org");
    profile.username = QStringLiteral("alice");
    profile.group = QStringLiteral("staff");
    profile.password = QStringLiteral("Grüße-pw 7");
    profile.secret = QStringLiteral("s€cret-42");
    return profile;
}

bool TestE2eCorvane::startClient(const ProfileFields &profile)
{
    if (!startClientWindow(profile))
        return false;
    return e2e->waitFor([this] { return !configRequestsOfThisClient().isEmpty(); },
        QStringLiteral("the first \"config\""), Waits::ProgramStartMs);
}

bool TestE2eCorvane::startClientWindow(const ProfileFields &profile)
{
    const QJsonObject profiles { { profile.name, profile.fileEntry() } };
    return e2e->storeInKeyring(profile.name, profile.password, profile.secret)
        && e2e->writeProfiles(profiles) && e2e->startClient()
        && e2e->waitFor([this] { return e2e->mainWindowShown(); },
            QStringLiteral("the main window"), Waits::ProgramStartMs);
}

bool TestE2eCorvane::connectWithOtp(const QString &otp)
{
    return e2e->focusWindow(mainTitle) && e2e->typeAndPress(otp, { QStringLiteral("Return") });
}

bool TestE2eCorvane::connectIntoTheTray(const QString &otp)
{
    return connectWithOtp(otp)
        && e2e->waitFor(
            [this] {
                return !e2e->mainWindowShown()
                    && e2e->agent().methods().contains(QStringLiteral("status"));
            },
            QStringLiteral("the window in the tray"));
}

bool TestE2eCorvane::startAgainAndSeeTheWindow()
{
    return e2e->startSecond()
        && e2e->waitFor([this] { return e2e->mainWindowShown(); },
            QStringLiteral("the window to come back after the second start"));
}

QList<QJsonObject> TestE2eCorvane::configRequestsOfThisClient() const
{
    // Another program on this machine may reach the agent's port too; ours names its own
    // temporary directory as the log path.
    QList<QJsonObject> found;
    for (const QJsonObject &request : e2e->agent().requests(QStringLiteral("config"))) {
        if (request.value(QLatin1String("params"))[QLatin1String("log_path")]
            == e2e->clientTempDir())
            found.append(request);
    }
    return found;
}

QList<QJsonObject> TestE2eCorvane::connectRequestsFor(const ProfileFields &profile) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &request : e2e->agent().requests(QStringLiteral("connect"))) {
        if (request.value(QLatin1String("params"))[QLatin1String("username")] == profile.username)
            found.append(request);
    }
    return found;
}

bool TestE2eCorvane::waitForNewPage(const QImage &before, const QString &what)
{
    // A focus frame or a line of text is a few hundred pixels; a tab page is many thousands.
    constexpr int pagePixels = 5000;
    return e2e->waitFor(
        [&] {
            const QImage now = e2e->desktop().x().grabScreen();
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
    const QRect window = e2e->desktop().x().viewableTopLevel(mainTitle).geometry;
    return window.adjusted(0, window.height() * 3 / 5, 0, 0);
}

bool TestE2eCorvane::killAgentAndSeeTheBrokenLink()
{
    const QRect region = buttonAndStatusLine();
    const QImage before = e2e->steadyScreen().copy(region);
    e2e->agent().kill();
    return e2e->waitFor([&] { return e2e->desktop().x().grabScreen().copy(region) != before; },
        QStringLiteral("the window to show the broken link"));
}

void TestE2eCorvane::startSendsConfigAndClosingQuits()
{
    QVERIFY2(startDesktop() && e2e->startAgent(), e2e->reason());
    const ProfileFields profile = profileForThisTest();
    QVERIFY2(startClient(profile), e2e->reason());

    const XDisplay::Window window = e2e->desktop().x().viewableTopLevel(mainTitle);
    QCOMPARE(window.geometry, expectedWindowGeometry);
    e2e->saveScreenshot(QStringLiteral("01-started"));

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
        { QStringLiteral("log_path"), e2e->clientTempDir() },
        { QStringLiteral("no_dtls"), false },
        { QStringLiteral("skip_verify"), false },
    };
    QCOMPARE(config.value(QLatin1String("params")).toObject(), expectedParams);
    QCOMPARE(e2e->agent().connectionEvents().first().value(QLatin1String("path")).toString(),
        QStringLiteral("/rpc"));

    // No tunnel is up, so closing the window ends the program, and the link closes normally.
    e2e->desktop().x().requestClose(window.id);
    QVERIFY2(e2e->waitFor([this] { return e2e->client().hasFinished(); },
                 QStringLiteral("the program to end")),
        e2e->reason());
    QVERIFY2(e2e->client().exitedWith(0), qPrintable(e2e->client().describe()));
    QVERIFY2(e2e->waitFor(
                 [this] {
                     const QList<QJsonObject> events = e2e->agent().connectionEvents();
                     return events.last().value(QLatin1String("event")) == QLatin1String("close");
                 },
                 QStringLiteral("the agent to see the link close")),
        e2e->reason());
    QCOMPARE(e2e->agent().connectionEvents().last().value(QLatin1String("code")).toInt(), 1000);
    QVERIFY(e2e->agent().requests(QStringLiteral("disconnect")).isEmpty());
    QVERIFY(e2e->agent().requests(QStringLiteral("connect")).isEmpty());
    // The first run creates the configuration file but writes nothing until a setting changes.
    QVERIFY(QFileInfo::exists(e2e->configDir() + QStringLiteral("/config.json")));
    QCOMPARE(e2e->clientSettings(), QByteArray());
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
    QVERIFY2(startDesktop(), e2e->reason());
    QProcessEnvironment chinese = e2e->clientEnvironment();
    chinese.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    QVERIFY2(e2e->writeSettings(QJsonObject { { QStringLiteral("local"), local } })
            && e2e->startClient(chinese),
        e2e->reason());

    QVERIFY2(e2e->waitFor([&] { return e2e->desktop().x().hasViewableTopLevel(title); },
                 QStringLiteral("a window titled \"%1\"").arg(title), Waits::ProgramStartMs),
        e2e->reason());
}

void TestE2eCorvane::secondStartBringsTheHiddenWindowBack()
{
    QVERIFY2(startDesktop() && e2e->startAgent(), e2e->reason());
    const ProfileFields profile = profileForThisTest();
    QVERIFY2(startClient(profile), e2e->reason());
    QVERIFY2(connectIntoTheTray(QStringLiteral("271828")), e2e->reason());
    QVERIFY(!e2e->mainWindowShown());

    // The second start hands over to the first and ends; the first shows its window again.
    QVERIFY2(startAgainAndSeeTheWindow(), e2e->reason());
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
}

void TestE2eCorvane::otpConnectStatusAndDisconnect()
{
    QVERIFY2(startDesktop() && e2e->startAgent(), e2e->reason());
    const ProfileFields profile = profileForThisTest();
    QVERIFY2(startClient(profile), e2e->reason());
    const QByteArray profileFileBefore = e2e->clientProfiles();

    // The OTP field has the focus from the start: typing and Return are all it takes.
    const QString otp = QStringLiteral("482913");
    QVERIFY2(connectWithOtp(otp), e2e->reason());
    QVERIFY2(e2e->waitFor([&] { return !connectRequestsFor(profile).isEmpty(); },
                 QStringLiteral("\"connect\"")),
        e2e->reason());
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

    QVERIFY2(e2e->waitFor(
                 [this] {
                     const QStringList methods = e2e->agent().methods();
                     return methods.indexOf(QStringLiteral("status"),
                                methods.indexOf(QStringLiteral("connect")))
                         > 0;
                 },
                 QStringLiteral("\"status\" after the connect")),
        e2e->reason());
    // Minimise on connect is on by default: the window goes into the tray.
    QVERIFY2(e2e->waitFor([this] { return !e2e->mainWindowShown(); },
                 QStringLiteral("the window to hide into the tray")),
        e2e->reason());
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
    QVERIFY2(e2e->waitFor(
                 [&] {
                     return jsonObject(e2e->clientSettings()).value(QLatin1String("lastProfile"))
                         == profile.name;
                 },
                 QStringLiteral("\"lastProfile\" in config.json")),
        e2e->reason());

    QVERIFY2(startAgainAndSeeTheWindow(), e2e->reason());
    e2e->saveScreenshot(QStringLiteral("02-connected-shown"));

    // Ctrl+Tab turns the tab widget to the Status tab, Ctrl+Shift+Tab back to Gateway.
    QVERIFY2(e2e->focusWindow(mainTitle), e2e->reason());
    const QImage gateway = e2e->steadyScreen();
    QVERIFY2(e2e->desktop().pressKeys({ QStringLiteral("ctrl+Tab") }),
        qPrintable(e2e->desktop().errorString()));
    QVERIFY2(waitForNewPage(gateway, QStringLiteral("the Status tab")), e2e->reason());
    e2e->saveScreenshot(QStringLiteral("03-status-tab"));
    const QImage status = e2e->steadyScreen();
    QVERIFY2(e2e->desktop().pressKeys({ QStringLiteral("ctrl+shift+Tab") }),
        qPrintable(e2e->desktop().errorString()));
    QVERIFY2(waitForNewPage(status, QStringLiteral("the Gateway tab again")), e2e->reason());

    // With the inputs locked while connected, the keyboard focus rests on Disconnect.
    const QImage connected = e2e->steadyScreen();
    QVERIFY2(e2e->desktop().pressKeys({ QStringLiteral("space") }),
        qPrintable(e2e->desktop().errorString()));
    QVERIFY2(e2e->waitFor(
                 [this] { return !e2e->agent().requests(QStringLiteral("disconnect")).isEmpty(); },
                 QStringLiteral("\"disconnect\"")),
        e2e->reason());
    const QJsonObject disconnect = e2e->agent().requests(QStringLiteral("disconnect")).first();
    QCOMPARE(disconnect.value(QLatin1String("id")).toInt(-1), 3);
    QCOMPARE(disconnect.value(QLatin1String("params")).toObject(), QJsonObject());
    QVERIFY2(e2e->waitFor([&] { return e2e->desktop().x().grabScreen() != connected; },
                 QStringLiteral("the window to show the disconnected state")),
        e2e->reason());
    e2e->saveScreenshot(QStringLiteral("04-disconnected"));
    QVERIFY2(e2e->mainWindowShown(), "a disconnect the user asked for must leave the window shown");

    // Tunnel down: closing the window ends the program.
    e2e->requestClose(mainTitle);
    QVERIFY2(e2e->waitFor([this] { return e2e->client().hasFinished(); },
                 QStringLiteral("the program to end")),
        e2e->reason());
    QVERIFY2(e2e->client().exitedWith(0), qPrintable(e2e->client().describe()));

    // Nothing lost, nothing leaked: the profile file as it was and without credentials, the
    // credentials where they were.
    QCOMPARE(e2e->clientProfiles(), profileFileBefore);
    const QJsonObject stored = jsonObject(e2e->clientProfiles()).value(profile.name).toObject();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(QLatin1String("password")));
    QVERIFY(!stored.contains(QLatin1String("secret")));
    QCOMPARE(jsonObject(e2e->clientSettings()).value(QLatin1String("lastProfile")).toString(),
        profile.name);
    QCOMPARE(e2e->storedPassword(profile.name), profile.password);
    QCOMPARE(e2e->storedSecret(profile.name), profile.secret);
}

void TestE2eCorvane::lostTunnelReconnectsWithTheSameParameters()
{
    QVERIFY2(startDesktop() && e2e->startAgent(), e2e->reason());
    const ProfileFields profile = profileForThisTest();
    QVERIFY2(startClient(profile), e2e->reason());
    QVERIFY2(connectIntoTheTray(QStringLiteral("775101")), e2e->reason());
    const QJsonObject connectParams
        = connectRequestsFor(profile).first().value(QLatin1String("params")).toObject();

    QElapsedTimer sinceLost;
    sinceLost.start();
    QVERIFY2(e2e->agent().commandSucceeds(QStringLiteral("lost gateway stopped answering")),
        qPrintable(e2e->agent().describe()));
    // A loss is no reason to pull the window out of the tray; the reconnect follows silently.
    bool shownMeanwhile = false;
    QVERIFY2(e2e->waitFor(
                 [&] {
                     shownMeanwhile = shownMeanwhile || e2e->mainWindowShown();
                     return !e2e->agent().requests(QStringLiteral("reconnect")).isEmpty();
                 },
                 QStringLiteral("\"reconnect\"")),
        e2e->reason());
    const qint64 delay = sinceLost.elapsed();
    QVERIFY2(!shownMeanwhile, "the window came out of the tray when the tunnel was lost");
    // Measured across processes, from the command to the record file, so only the lower bound
    // is the program's; the upper one would be the machine's.
    QVERIFY2(delay >= TimingBand::earliest(Timings::ReconnectDelay).count(),
        qPrintable(QStringLiteral("reconnect came %1 ms after the loss").arg(delay)));

    const QJsonObject reconnect = e2e->agent().requests(QStringLiteral("reconnect")).first();
    QCOMPARE(reconnect.value(QLatin1String("id")).toInt(-1), 4);
    // The same parameters, the one-time password included, although the field was cleared.
    QCOMPARE(reconnect.value(QLatin1String("params")).toObject(), connectParams);
    QVERIFY2(
        e2e->waitFor([this] { return e2e->agent().requests(QStringLiteral("status")).size() == 2; },
            QStringLiteral("\"status\" after the reconnect")),
        e2e->reason());
    QCOMPARE(e2e->agent().requests(QStringLiteral("reconnect")).size(), 1);
    QCOMPARE(connectRequestsFor(profile).size(), 1);
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
    QVERIFY2(!e2e->mainWindowShown(), "the window came out of the tray after the reconnect");
}

void TestE2eCorvane::rejectedConnectShowsTheErrorBox()
{
    const ProfileFields profile = profileForThisTest();
    const QString rejectedOtp = QStringLiteral("000000");
    QVERIFY2(startDesktop()
            && e2e->startAgent(
                { QStringLiteral("--reject-password"), profile.password + rejectedOtp }),
        e2e->reason());
    QVERIFY2(startClient(profile), e2e->reason());

    QVERIFY2(connectWithOtp(rejectedOtp), e2e->reason());
    QVERIFY2(e2e->waitFor([this] { return e2e->desktop().x().hasViewableTopLevel(errorTitle); },
                 QStringLiteral("the error box")),
        e2e->reason());
    e2e->saveScreenshot(QStringLiteral("05-error-box"));
    QVERIFY(e2e->mainWindowShown());
    QCOMPARE(connectRequestsFor(profile).size(), 1);

    QVERIFY2(e2e->focusWindow(errorTitle), e2e->reason());
    QVERIFY2(e2e->desktop().pressKeys({ QStringLiteral("Return") }),
        qPrintable(e2e->desktop().errorString()));
    QVERIFY2(e2e->waitFor([this] { return !e2e->desktop().x().hasViewableTopLevel(errorTitle); },
                 QStringLiteral("the error box to close")),
        e2e->reason());
    QVERIFY(e2e->mainWindowShown());
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
    QVERIFY(e2e->agent().requests(QStringLiteral("status")).isEmpty());
    QVERIFY(
        jsonObject(e2e->clientSettings()).value(QLatin1String("lastProfile")).toString().isEmpty());

    // The rejection wedges nothing: the user replaces the one-time password and gets in.
    const QString goodOtp = QStringLiteral("246810");
    QVERIFY2(e2e->focusWindow(mainTitle), e2e->reason());
    QVERIFY2(e2e->desktop().pressKeys({ QStringLiteral("ctrl+a") }),
        qPrintable(e2e->desktop().errorString()));
    QVERIFY2(connectWithOtp(goodOtp), e2e->reason());
    QVERIFY2(e2e->waitFor([&] { return connectRequestsFor(profile).size() == 2; },
                 QStringLiteral("the second \"connect\"")),
        e2e->reason());
    QCOMPARE(connectRequestsFor(profile)
                 .last()[QLatin1String("params")][QLatin1String("password")]
                 .toString(),
        SimulatedAgent::hashed(profile.password + goodOtp));
    QVERIFY2(
        e2e->waitFor([this] { return !e2e->agent().requests(QStringLiteral("status")).isEmpty(); },
            QStringLiteral("\"status\" after the accepted connect")),
        e2e->reason());
    QVERIFY2(e2e->waitFor([this] { return !e2e->mainWindowShown(); },
                 QStringLiteral("the window to hide into the tray")),
        e2e->reason());
}

void TestE2eCorvane::closeHidesAndTrayQuitDisconnects()
{
    QVERIFY2(startDesktop(true) && e2e->startAgent(), e2e->reason());
    const ProfileFields profile = profileForThisTest();
    QVERIFY2(startClient(profile), e2e->reason());
    QVERIFY2(connectWithOtp(QStringLiteral("123123")), e2e->reason());
    QVERIFY2(
        e2e->waitFor([this] { return e2e->agent().methods().contains(QStringLiteral("status")); },
            QStringLiteral("the tunnel to come up")),
        e2e->reason());

    // Hidden into the tray, the icon embedded in the panel's notification area.
    QVERIFY2(e2e->waitFor([&] { return !e2e->mainWindowShown() && e2e->trayIcon().id != 0; },
                 QStringLiteral("the window in the tray")),
        e2e->reason());

    // With a tunnel up, the window's close button only hides it.
    QVERIFY2(startAgainAndSeeTheWindow(), e2e->reason());
    e2e->requestClose(mainTitle);
    QVERIFY2(e2e->waitFor([this] { return !e2e->mainWindowShown(); },
                 QStringLiteral("the window to hide on close")),
        e2e->reason());
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
    QVERIFY(e2e->agent().requests(QStringLiteral("disconnect")).isEmpty());

    // The tray's menu: a right click on the icon, then a click on its last entry, Quit.
    const XDisplay::Window icon = e2e->trayIcon();
    QVERIFY2(icon.id, "the tray icon went away");
    QVERIFY2(e2e->desktop().moveMouseTo(icon.geometry.center()) && e2e->desktop().click(3),
        qPrintable(e2e->desktop().errorString()));
    QVERIFY2(
        e2e->waitFor([this] { return e2e->trayMenu().id != 0; }, QStringLiteral("the tray menu")),
        e2e->reason());
    const QRect menu = e2e->trayMenu().geometry;
    const QImage unmarked = e2e->steadyScreen().copy(menu);
    // Quit is the last of the menu's entries, each some twenty pixels high.
    QVERIFY2(e2e->desktop().moveMouseTo(QPoint(menu.center().x(), menu.bottom() - 10)),
        qPrintable(e2e->desktop().errorString()));
    QVERIFY2(e2e->waitFor([&] { return e2e->desktop().x().grabScreen().copy(menu) != unmarked; },
                 QStringLiteral("the entry under the pointer to light up")),
        e2e->reason());
    e2e->saveScreenshot(QStringLiteral("06-tray-menu"));
    QVERIFY2(e2e->desktop().click(1), qPrintable(e2e->desktop().errorString()));

    QVERIFY2(e2e->waitFor([this] { return e2e->client().hasFinished(); },
                 QStringLiteral("the program to quit")),
        e2e->reason());
    QVERIFY2(e2e->client().exitedWith(0), qPrintable(e2e->client().describe()));
    // On the way out the client asks the agent to close the tunnel, then closes the link.
    QVERIFY2(e2e->waitFor(
                 [this] {
                     const QList<QJsonObject> records = e2e->agent().records();
                     return !records.isEmpty()
                         && records.last().value(QLatin1String("event")) == QLatin1String("close");
                 },
                 QStringLiteral("the link to close")),
        e2e->reason());
    const QList<QJsonObject> records = e2e->agent().records();
    QCOMPARE(records.at(records.size() - 2).value(QLatin1String("method")).toString(),
        QStringLiteral("disconnect"));
    QCOMPARE(records.last().value(QLatin1String("code")).toInt(), 1000);
}

void TestE2eCorvane::unaskedCloseBringsTheWindowBack()
{
    QVERIFY2(startDesktop(true) && e2e->startAgent(), e2e->reason());
    const ProfileFields profile = profileForThisTest();
    QVERIFY2(startClient(profile), e2e->reason());
    QVERIFY2(connectWithOtp(QStringLiteral("909090")), e2e->reason());
    QVERIFY2(e2e->waitFor(
                 [this] {
                     return !e2e->mainWindowShown() && e2e->trayIcon().id != 0
                         && e2e->agent().methods().contains(QStringLiteral("status"));
                 },
                 QStringLiteral("the window in the tray")),
        e2e->reason());

    const XDisplay::Window icon = e2e->trayIcon();
    QVERIFY2(icon.id, "no tray icon while the window is in the tray");
    const QImage connectedIcon = e2e->steadyScreen().copy(icon.geometry);

    // The agent closes the tunnel on its own: the user did not ask, so the window comes back.
    QVERIFY2(e2e->agent().commandSucceeds(QStringLiteral("closed gateway closed the session")),
        qPrintable(e2e->agent().describe()));
    QVERIFY2(e2e->waitFor([this] { return e2e->mainWindowShown(); },
                 QStringLiteral("the window to come back")),
        e2e->reason());
    QVERIFY2(
        e2e->waitFor(
            [&] { return e2e->desktop().x().grabScreen().copy(icon.geometry) != connectedIcon; },
            QStringLiteral("the tray icon to leave the connected picture")),
        e2e->reason());
    e2e->saveScreenshot(QStringLiteral("07-closed-by-agent"));
    QVERIFY(e2e->agent().requests(QStringLiteral("reconnect")).isEmpty());
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
}

void TestE2eCorvane::agentKilledMidConnect()
{
    QVERIFY2(startDesktop() && e2e->startAgent(), e2e->reason());
    const ProfileFields profile = profileForThisTest();
    QVERIFY2(startClient(profile), e2e->reason());

    // The agent takes the connect in and never answers it; then it dies.
    QVERIFY2(e2e->agent().commandSucceeds(QStringLiteral("silent on")),
        qPrintable(e2e->agent().describe()));
    QVERIFY2(connectWithOtp(QStringLiteral("314159")), e2e->reason());
    QVERIFY2(e2e->waitFor([&] { return !connectRequestsFor(profile).isEmpty(); },
                 QStringLiteral("\"connect\"")),
        e2e->reason());
    QVERIFY2(killAgentAndSeeTheBrokenLink(), e2e->reason());

    // Still alive and still the one instance: a second start hands over to it.
    QVERIFY2(startAgainAndSeeTheWindow(), e2e->reason());
    e2e->saveScreenshot(QStringLiteral("08-agent-killed-mid-connect"));
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));

    // The link stays broken for the rest of the run: with an agent back on the port, Return in
    // the OTP field reaches nobody. Closing the window afterwards proves that the key was
    // handled, since the client handles its events in order.
    MorvixSimProcess revived(e2e->scratchPath(QStringLiteral("revived.jsonl")));
    QVERIFY2(revived.startAsAgent(), qPrintable(revived.errorString()));
    QVERIFY2(connectWithOtp(QStringLiteral("271828")), e2e->reason());
    e2e->requestClose(mainTitle);
    QVERIFY2(e2e->waitFor([this] { return e2e->client().hasFinished(); },
                 QStringLiteral("the program to end")),
        e2e->reason());
    QVERIFY2(e2e->client().exitedWith(0), qPrintable(e2e->client().describe()));
    for (const QJsonObject &request : revived.records()) {
        QVERIFY2(
            request.value(QLatin1String("params"))[QLatin1String("username")] != profile.username
                && request.value(QLatin1String("params"))[QLatin1String("log_path")]
                    != e2e->clientTempDir(),
            "the client reached the agent again after its link had failed");
    }
}

void TestE2eCorvane::agentKilledMidSession()
{
    QVERIFY2(startDesktop() && e2e->startAgent(), e2e->reason());
    const ProfileFields profile = profileForThisTest();
    QVERIFY2(startClient(profile), e2e->reason());
    QVERIFY2(connectIntoTheTray(QStringLiteral("161803")), e2e->reason());

    e2e->agent().kill();
    // The user must learn that the agent is gone: the window comes out of the tray.
    QVERIFY2(e2e->waitFor([this] { return e2e->mainWindowShown(); },
                 QStringLiteral("the window to come back")),
        e2e->reason());
    e2e->saveScreenshot(QStringLiteral("09-agent-killed-mid-session"));
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
    QVERIFY2(startAgainAndSeeTheWindow(), e2e->reason());

    // The tunnel counts as down now, so closing the window ends the program normally.
    e2e->requestClose(mainTitle);
    QVERIFY2(e2e->waitFor([this] { return e2e->client().hasFinished(); },
                 QStringLiteral("the program to end")),
        e2e->reason());
    QVERIFY2(e2e->client().exitedWith(0), qPrintable(e2e->client().describe()));
    QCOMPARE(e2e->storedPassword(profile.name), profile.password);
}

void TestE2eCorvane::agentOfAnotherUserGetsNothing()
{
    // "nobody", as setpriv lends it, stands for another user on a shared machine.
    constexpr uint otherUser = 65534;
    // The status line is one line of text; a button or a tab page is far taller.
    constexpr int textLineHeight = 30;
    const ProfileFields profile = profileForThisTest();
    QVERIFY2(startDesktop(), e2e->reason());

    // The window as it is when the link to the agent fails, where the Connect button and the
    // status line are: linked to an agent of this user's own, which then dies.
    QVERIFY2(
        e2e->startAgent() && startClient(profile) && killAgentAndSeeTheBrokenLink(), e2e->reason());
    const QImage failed = e2e->steadyScreen().copy(buttonAndStatusLine());
    e2e->requestClose(mainTitle);
    QVERIFY2(e2e->waitFor([this] { return e2e->client().hasFinished(); },
                 QStringLiteral("the program to end")),
        e2e->reason());

    // The agent's port taken by the other account.
    QVERIFY2(e2e->startAgent({}, otherUser), e2e->reason());
    QVERIFY2(startClientWindow(profile), e2e->reason());
    QVERIFY2(e2e->waitFor([this] { return e2e->agent().connectionEvents().size() == 2; },
                 QStringLiteral("the link to open and close")),
        e2e->reason());
    QVERIFY2(e2e->client().errors().contains("uid 65534"), qPrintable(e2e->client().describe()));
    const QImage untrusted = e2e->steadyScreen().copy(buttonAndStatusLine());
    e2e->saveScreenshot(QStringLiteral("10-agent-of-another-user"));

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
    QVERIFY2(e2e->agent().methods().isEmpty(),
        qPrintable(e2e->agent().methods().join(QLatin1Char(' '))));
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
}

QTEST_MAIN(TestE2eCorvane)
#include "test_e2e_corvane.moc"
