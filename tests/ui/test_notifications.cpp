#include "windowfixture.h"

#include "agentprotocol.h"
#include "catalogue.h"
#include "corvane.h"
#include "fakenotificationservice.h"
#include "loading.h"
#include "messageboxwatcher.h"
#include "timingband.h"
#include "timings.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <optional>

namespace {

using Behaviour = FakeNotificationService::Behaviour;

const QString office = QStringLiteral("ntf-Office");
const QString password = QStringLiteral("s3cret");
const QString home = QStringLiteral("ntf-Home");
const QString homeHost = QStringLiteral("vpn.home.example");
const QString otp = QStringLiteral("4711");
const QString refused
    = QStringLiteral("Authentication failed: the gateway refused the credentials");

using TimingBand::MessageSlack;
using TimingBand::ms;

// What one Notify call asked for, in one line that a table can hold.
QString shown(const FakeNotificationService::Call &call)
{
    const uchar urgency = call.hints.value(QStringLiteral("urgency")).value<uchar>();
    const QString level = urgency == 2 ? QStringLiteral("critical")
        : urgency == 1                 ? QStringLiteral("normal")
                                       : QStringLiteral("low");
    return level + QLatin1Char(' ') + call.hints.value(QStringLiteral("category")).toString()
        + QStringLiteral(" | ") + call.summary;
}

} // namespace

// Desktop notifications about the tunnel, seen by a notification service on the test run's
// private session bus while the window sits in the tray.
class TestNotifications : public QObject
{
    Q_OBJECT

public:
    // How a lost or closed tunnel ends in the table of episodes.
    enum class Episode {
        LostRestored,
        LostRestoredByFullConnect,
        LostBothFailed,
        LostBothFailedRunawayText,
        ClosedByAgent,
        AgentKilled,
        AgentKilledWhileReconnecting,
    };
    Q_ENUM(Episode)
    // When the user connects by hand in a lost tunnel's episode.
    enum class Takeover { DuringReconnect, BeforeFullConnect, AfterBothFailed };
    Q_ENUM(Takeover)
    enum class Service { Missing, Fails, Hangs };
    Q_ENUM(Service)
    // Which of the controller's attempts brings a lost tunnel back.
    enum class Restorer { Reconnect, FullConnect };
    Q_ENUM(Restorer)

private:
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<FakeNotificationService> service;

    QPushButton *connectButton() const { return fixture->widget<QPushButton>("buttonConnect"); }
    // Starts a notification service that behaves so (none for "missing"), then the window with
    // minimise on, linked to the simulated agent.
    bool start(
        std::optional<Behaviour> behaviour = Behaviour::Answer, const QJsonObject &settings = {});
    // Connects by hand, with a one-time password, and waits until the window is in the tray.
    bool connectIntoTheTray();
    // Hidden into the tray, or minimised where (as offscreen) there is no notification area.
    bool outOfSight() const
    {
        return fixture->window->isHidden() || fixture->window->isMinimized();
    }
    // Waits long enough for a notification that should not come.
    void settle() { QTest::qWait(ms(MessageSlack)); }
    int notifications() const { return service ? int(service->notifyCalls().size()) : 0; }
    void runEpisode(Episode episode);

    // Closes the error boxes of the episodes in which both attempts fail.
    std::optional<MessageBoxWatcher> boxes;

private slots:
    void init();
    void cleanup();

    void episodesAreToldOnceAndInPlace_data();
    void episodesAreToldOnceAndInPlace();
    void nothingTheUserDoesIsAnnounced();
    void reconnectingByHandClosesTheNotification_data();
    void reconnectingByHandClosesTheNotification();
    void noServiceMeansNothingShownAndNoDelay_data();
    void noServiceMeansNothingShownAndNoDelay();
    void noticesNameTheProfileInUse_data();
    void noticesNameTheProfileInUse();
    void textsFollowTheLanguage();
};

void TestNotifications::init()
{
    fixture = std::make_unique<WindowFixture>();
}

void TestNotifications::cleanup()
{
    fixture.reset();
    service.reset();
    boxes.reset();
}

bool TestNotifications::start(std::optional<Behaviour> behaviour, const QJsonObject &settings)
{
    if (behaviour) {
        service = std::make_unique<FakeNotificationService>(*behaviour);
        if (!service->start())
            return false;
    }
    QJsonObject withMinimize = settings;
    withMinimize.insert(QStringLiteral("minimize"), true);
    return fixture->start({ { office, profile(QStringLiteral("vpn.office.example"), password) } },
               withMinimize)
        && fixture->waitUntilLinked();
}

bool TestNotifications::connectIntoTheTray()
{
    if (outOfSight())
        fixture->window->showNormal();
    QTest::keyClicks(fixture->widget("lineEditOTP"), otp);
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    return QTest::qWaitFor([this] { return fixture->tunnelUp() && outOfSight(); });
}

void TestNotifications::runEpisode(Episode episode)
{
    SimulatedAgent *agent = fixture->agent.get();
    switch (episode) {
    case Episode::LostRestored:
        agent->sendTunnelLost();
        break;
    case Episode::LostRestoredByFullConnect:
        // The reconnect repeats the password with the one-time password; the full connect that
        // follows has none, since the field was cleared when the tunnel went down.
        agent->setRejectedPassword(password + otp);
        agent->sendTunnelLost();
        break;
    case Episode::LostBothFailed:
        agent->scriptReply(QStringLiteral("reconnect"),
            SimulatedAgent::errorMessage(
                ReconnectId, SimulatedAgent::AuthenticationFailed, refused));
        agent->scriptReply(QStringLiteral("connect"),
            SimulatedAgent::errorMessage(ConnectId, SimulatedAgent::AuthenticationFailed, refused));
        boxes.emplace();
        agent->sendTunnelLost();
        break;
    case Episode::LostBothFailedRunawayText:
        agent->scriptReply(QStringLiteral("reconnect"),
            SimulatedAgent::errorMessage(
                ReconnectId, SimulatedAgent::AuthenticationFailed, refused));
        agent->scriptReply(QStringLiteral("connect"),
            SimulatedAgent::errorMessage(ConnectId, SimulatedAgent::AuthenticationFailed,
                QStringLiteral("<b>refused</b>") + QString(4 * maxShownLength, QLatin1Char('x'))));
        boxes.emplace();
        agent->sendTunnelLost();
        break;
    case Episode::ClosedByAgent:
        agent->sendClosed();
        break;
    case Episode::AgentKilled:
        agent->dropConnections();
        break;
    case Episode::AgentKilledWhileReconnecting:
        agent->setSilent(true);
        agent->sendTunnelLost();
        QVERIFY(fixture->waitForRequests(
            QStringLiteral("reconnect"), 1, ms(Timings::ReconnectDelay + MessageSlack)));
        agent->dropConnections();
        break;
    }
}

void TestNotifications::episodesAreToldOnceAndInPlace_data()
{
    QTest::addColumn<Episode>("episode");
    QTest::addColumn<QStringList>("expected");

    const QString lost = QStringLiteral("normal network.disconnected | VPN connection lost — "
                                        "reconnecting to ntf-Office");
    const QString restored
        = QStringLiteral("normal network.connected | VPN connection restored: ntf-Office");
    const QString lostContact = QStringLiteral(
        "critical network.error | Lost contact with morvix; the VPN state is unknown");

    QTest::newRow("lost, the reconnect restores it")
        << Episode::LostRestored << QStringList { lost, restored };
    QTest::newRow("lost, the reconnect fails, the full connect restores it")
        << Episode::LostRestoredByFullConnect << QStringList { lost, restored };
    QTest::newRow("lost, both fail")
        << Episode::LostBothFailed
        << QStringList { lost,
               QStringLiteral("critical network.error | VPN connection lost: ") + refused };
    // The summary is plain text to the service, so markup travels as it is; its length is cut
    // like every other text from the agent.
    QTest::newRow("lost, both fail with a runaway text")
        << Episode::LostBothFailedRunawayText
        << QStringList { lost,
               QStringLiteral("critical network.error | VPN connection lost: ")
                   + shownText(QStringLiteral("<b>refused</b>")
                       + QString(4 * maxShownLength, QLatin1Char('x'))) };
    QTest::newRow("closed by the agent")
        << Episode::ClosedByAgent
        << QStringList { QStringLiteral(
               "normal network.disconnected | VPN connection closed by morvix") };
    QTest::newRow("agent killed mid-session")
        << Episode::AgentKilled << QStringList { lostContact };
    QTest::newRow("agent killed while reconnecting")
        << Episode::AgentKilledWhileReconnecting << QStringList { lost, lostContact };
}

void TestNotifications::episodesAreToldOnceAndInPlace()
{
    QFETCH(Episode, episode);
    QFETCH(QStringList, expected);
    QVERIFY(start());
    QVERIFY(connectIntoTheTray());
    QCOMPARE(service->calls().size(), 0);

    runEpisode(episode);
    if (QTest::currentTestFailed())
        return;
    // The longest episode is a loss, the reconnect and the full connect after it.
    QVERIFY(service->waitForCalls(int(expected.size()),
        ms(Timings::ReconnectDelay + Timings::FullConnectDelay + MessageSlack)));
    settle();

    const QList<FakeNotificationService::Call> calls = service->calls();
    QStringList seen;
    for (const FakeNotificationService::Call &call : calls)
        seen << (call.method == QLatin1String("Notify") ? shown(call) : call.method);
    QCOMPARE(seen, expected);

    // One message per episode: the first opens it, every later one replaces it.
    QCOMPARE(calls.first().replacesId, quint32(0));
    for (const FakeNotificationService::Call &call : calls) {
        QCOMPARE(call.appName, QStringLiteral("Corvane Secure Client"));
        QCOMPARE(call.appIcon, QStringLiteral("org.corvane.SecureClient"));
        QCOMPARE(call.body, QString());
        QCOMPARE(call.actions, QStringList());
        QCOMPARE(call.expireTimeout, -1);
        QCOMPARE(call.hints.keys(),
            QStringList({ QStringLiteral("category"), QStringLiteral("desktop-entry"),
                QStringLiteral("urgency") }));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral("org.corvane.SecureClient"));
        // The service takes urgency as a byte and ignores it in any other type.
        QCOMPARE(
            call.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
        if (&call != &calls.first())
            QCOMPARE(call.replacesId, calls.first().id);
    }
}

void TestNotifications::nothingTheUserDoesIsAnnounced()
{
    QVERIFY(start());
    // Start, connect and disconnect by hand.
    QVERIFY(connectIntoTheTray());
    fixture->window->showNormal();
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    QTRY_VERIFY(fixture->tunnelDown());

    // A connect the agent refuses: the window's error box says it.
    fixture->agent->setRejectedPassword(password);
    MessageBoxWatcher errors;
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    QTRY_COMPARE(errors.seen().size(), 1);
    QVERIFY2(errors.seen().first().endsWith(QStringLiteral(": ") + refused),
        qPrintable(errors.seen().first()));
    fixture->agent->setRejectedPassword(QString());

    // A loss after the user asked to disconnect is the disconnect finishing.
    QVERIFY(connectIntoTheTray());
    fixture->agent->setSilent(true);
    fixture->window->showNormal();
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 2));
    fixture->agent->setSilent(false);
    fixture->agent->sendTunnelLost();
    QTRY_VERIFY(fixture->tunnelDown());

    // Quit from the tray with a tunnel up: the window goes, the agent is asked to disconnect.
    QVERIFY(connectIntoTheTray());
    QAction *quit
        = fixture->window->findChild<QSystemTrayIcon *>()->contextMenu()->actions().last();
    QCOMPARE(quit->text(), QStringLiteral("Quit"));
    QTimer::singleShot(0, quit, &QAction::trigger);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 3));

    settle();
    QCOMPARE(service->calls().size(), 0);
}

void TestNotifications::reconnectingByHandClosesTheNotification_data()
{
    QTest::addColumn<Takeover>("takeover");
    QTest::newRow("while the reconnect goes unanswered") << Takeover::DuringReconnect;
    QTest::newRow("in the pause before the full connect") << Takeover::BeforeFullConnect;
    QTest::newRow("after reconnect and full connect failed") << Takeover::AfterBothFailed;
}

void TestNotifications::reconnectingByHandClosesTheNotification()
{
    QFETCH(Takeover, takeover);
    QVERIFY(start());
    QVERIFY(connectIntoTheTray());
    SimulatedAgent *agent = fixture->agent.get();

    switch (takeover) {
    case Takeover::DuringReconnect:
        agent->setSilent(true);
        agent->sendTunnelLost();
        QVERIFY(fixture->waitForRequests(
            QStringLiteral("reconnect"), 1, ms(Timings::ReconnectDelay + MessageSlack)));
        agent->setSilent(false);
        break;
    case Takeover::BeforeFullConnect:
        agent->scriptReply(QStringLiteral("reconnect"),
            SimulatedAgent::errorMessage(
                ReconnectId, SimulatedAgent::AuthenticationFailed, refused));
        agent->sendTunnelLost();
        QVERIFY(fixture->waitForRequests(
            QStringLiteral("reconnect"), 1, ms(Timings::ReconnectDelay + MessageSlack)));
        QTRY_VERIFY(
            fixture->window->findChild<Loading *>(QStringLiteral("progressBar"))->isRunning()
            == false);
        break;
    case Takeover::AfterBothFailed:
        runEpisode(Episode::LostBothFailed);
        QVERIFY(service->waitForCalls(
            2, ms(Timings::ReconnectDelay + Timings::FullConnectDelay + MessageSlack)));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        break;
    }
    QVERIFY(service->waitForCalls(1, ms(MessageSlack)));
    const int shownBefore = notifications();
    const quint32 id = service->calls().first().id;
    QVERIFY(fixture->tunnelDown());

    // The user takes over from the window.
    QVERIFY(connectIntoTheTray());
    QVERIFY(service->waitForCalls(shownBefore + 1, ms(MessageSlack)));
    const FakeNotificationService::Call close = service->calls().last();
    QCOMPARE(close.method, QStringLiteral("CloseNotification"));
    QCOMPARE(close.id, id);

    // Whatever the automatic attempts still bring is no news any more.
    QTest::qWait(ms(Timings::FullConnectDelay + MessageSlack));
    QCOMPARE(service->calls().size(), shownBefore + 1);
}

void TestNotifications::noServiceMeansNothingShownAndNoDelay_data()
{
    QTest::addColumn<Service>("kind");
    QTest::addColumn<int>("calls");
    QTest::newRow("no service on the bus") << Service::Missing << 0;
    // Asked once, and neither asked again nor updated once it failed.
    QTest::newRow("the service answers with an error") << Service::Fails << 1;
    QTest::newRow("the service never answers") << Service::Hangs << 1;
}

void TestNotifications::noServiceMeansNothingShownAndNoDelay()
{
    QFETCH(Service, kind);
    QFETCH(int, calls);
    std::optional<Behaviour> behaviour;
    if (kind == Service::Missing) {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QVERIFY2(bus, "no session bus: run the suite through scripts/test");
        const QString name = QStringLiteral("org.freedesktop.Notifications");
        QVERIFY2(!bus->isServiceRegistered(name).value()
                && !bus->activatableServiceNames().value().contains(name),
            "a notification service is on the test bus");
    } else {
        behaviour = kind == Service::Fails ? Behaviour::Fail : Behaviour::Hang;
    }
    QVERIFY(start(behaviour));
    QVERIFY(connectIntoTheTray());

    // The agent sees its frames at the same moments as without notifications, and the tunnel
    // comes back into the tray.
    fixture->agent->sendTunnelLost();
    QVERIFY(fixture->waitForRequests(
        QStringLiteral("reconnect"), 1, ms(Timings::ReconnectDelay + MessageSlack)));
    QTRY_VERIFY_WITH_TIMEOUT(fixture->tunnelUp(), ms(MessageSlack));
    QVERIFY(outOfSight());

    settle();
    QCOMPARE(notifications(), calls);
}

void TestNotifications::noticesNameTheProfileInUse_data()
{
    QTest::addColumn<Restorer>("restorer");
    QTest::addColumn<QString>("restoredWith");
    // The reconnect repeats what the lost tunnel was made from, whatever the selector shows.
    QTest::newRow("the reconnect restores the profile that was lost")
        << Restorer::Reconnect << office;
    // The full connect after a failed reconnect takes the profile the selector shows by then.
    QTest::newRow("the full connect restores the profile chosen since")
        << Restorer::FullConnect << home;
}

void TestNotifications::noticesNameTheProfileInUse()
{
    QFETCH(Restorer, restorer);
    QFETCH(QString, restoredWith);
    service = std::make_unique<FakeNotificationService>(Behaviour::Answer);
    QVERIFY(service->start());
    QVERIFY(
        fixture->startLinked({ { office, profile(QStringLiteral("vpn.office.example"), password) },
                                 { home, profile(homeHost, QStringLiteral("h0me")) } },
            { { QStringLiteral("minimize"), true }, { QStringLiteral("lastProfile"), office } }));
    QVERIFY(connectIntoTheTray());

    // The reconnect repeats the password with the one-time password; refusing it leaves the
    // tunnel to the full connect.
    if (restorer == Restorer::FullConnect)
        fixture->agent->setRejectedPassword(password + otp);
    fixture->agent->sendTunnelLost();

    // While the window waits to reconnect, the user picks the other profile.
    fixture->window->showNormal();
    QTRY_VERIFY(fixture->widget<QComboBox>("comboBoxHost")->isEnabled());
    QVERIFY(fixture->chooseProfile(home));
    QVERIFY2(fixture->requests(QStringLiteral("reconnect")).isEmpty(),
        "the reconnect went out before the other profile was chosen");

    QVERIFY(service->waitForCalls(
        2, ms(Timings::ReconnectDelay + Timings::FullConnectDelay + MessageSlack)));
    QTRY_VERIFY(fixture->tunnelUp());
    settle();
    if (restorer == Restorer::FullConnect) {
        const QList<ReceivedRequest> connects = fixture->requests(QStringLiteral("connect"));
        QCOMPARE(connects.last().params.value(QStringLiteral("host")).toString(), homeHost);
    }

    QStringList summaries;
    for (const FakeNotificationService::Call &call : service->notifyCalls())
        summaries << call.summary;
    const QStringList expected {
        QStringLiteral("VPN connection lost — reconnecting to ") + office,
        QStringLiteral("VPN connection restored: ") + restoredWith,
    };
    QCOMPARE(summaries, expected);
}

void TestNotifications::textsFollowTheLanguage()
{
    if (QLocale().name() != QLatin1String("zh_CN"))
        QSKIP("The English texts are checked with the episodes; this runs under LANG=zh_CN");
    // As the program starts with "local" on: the catalogue of the system's language.
    QTranslator translator;
    QVERIFY(loadCatalogue(translator, QLocale()));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QVERIFY(start(Behaviour::Answer, { { QStringLiteral("local"), true } }));

    QVERIFY(connectIntoTheTray());
    runEpisode(Episode::ClosedByAgent);
    QVERIFY(service->waitForCalls(1, ms(MessageSlack)));
    QVERIFY(connectIntoTheTray());
    runEpisode(Episode::LostRestored);
    QVERIFY(service->waitForCalls(4, ms(Timings::ReconnectDelay + MessageSlack)));
    QTRY_VERIFY(fixture->tunnelUp());
    runEpisode(Episode::LostBothFailed);
    QVERIFY(service->waitForCalls(
        6, ms(Timings::ReconnectDelay + Timings::FullConnectDelay + MessageSlack)));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(connectIntoTheTray());
    runEpisode(Episode::AgentKilled);
    QVERIFY(service->waitForCalls(8, ms(MessageSlack)));
    QCoreApplication::removeTranslator(&translator);

    QStringList summaries;
    for (const FakeNotificationService::Call &call : service->notifyCalls())
        summaries << call.summary;
    const QStringList expected {
        QStringLiteral("VPN 连接已被 morvix 关闭"),
        QStringLiteral("VPN 连接已断开，正在重新连接到 ntf-Office"),
        QStringLiteral("VPN 连接已恢复：ntf-Office"),
        QStringLiteral("VPN 连接已断开，正在重新连接到 ntf-Office"),
        QStringLiteral("VPN 连接已断开：") + refused,
        QStringLiteral("与 morvix 失去联系，VPN 状态未知"),
    };
    QCOMPARE(summaries, expected);
}

QTEST_MAIN(TestNotifications)
#include "test_notifications.moc"
