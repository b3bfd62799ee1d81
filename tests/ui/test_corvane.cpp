/*
 * Drives the real main window through its widgets and checks two things: the requests a simulated
 * agent receives and what the window then shows. Before each run init() builds a new
 * WindowFixture; the test starts it with profiles and settings, scripts an agent reply where the
 * default will not do, and then acts. Scripts, spies and box watchers have to be in place before
 * the action that sets off the reply. Replies arrive asynchronously, so expected effects are
 * awaited, and a test that expects no request first lets a later request or a quiet span go by.
 * Slots ending in _data supply the rows for the test they are named after.
 */
#include "corvaneprobe.h"
#include "messageboxwatcher.h"
#include "storeprobe.h"
#include "timingband.h"
#include "windowfixture.h"

#include "agentprotocol.h"
#include "configmanager.h"
#include "corvane.h"
#include "detaildialog.h"
#include "globals.h"
#include "loading.h"
#include "profilemanager.h"
#include "timings.h"
#include "waits.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

// QJsonObject keeps its keys sorted and a capital O sorts before a lowercase h, so office comes
// first among the stored profiles. Tests that store no last profile and pick none, such as
// failedReconnectFallsBackToAFullConnect(), expect office's password in the request.
const QString office = QStringLiteral("ctl-Office");
const QString home = QStringLiteral("ctl-home");

// Office has a stored password and home has none, which covers both ways the connect password is
// put together. The hosts differ as well, so a test can tell from a request's parameters which
// profile it was made from.
QJsonObject twoProfiles()
{
    return { { office, profile(QStringLiteral("vpn.office.example"), QStringLiteral("s3cret")) },
        { home, profile(QStringLiteral("vpn.home.example")) } };
}

// Minimise on connect off unless the settings say otherwise, so the window stays in view while a
// tunnel is up.
QJsonObject staysInView(QJsonObject settings = {})
{
    if (!settings.contains(QStringLiteral("minimize")))
        settings.insert(QStringLiteral("minimize"), false);
    return settings;
}

} // namespace

// Drives the real main window against the simulated agent, as a person would.
class TestCorvane : public QObject
{
    Q_OBJECT

public:
    // Which attempt brings the tunnel up while the user picks another profile in the selector.
    enum class Course {
        Connect, // the user's own connect, still unanswered
        Reconnect, // the quick reconnect after a lost tunnel
        FullConnect, // the full connect after that reconnect was refused
        ReconnectBeforeAnyConnect, // a reconnect for a tunnel lost before any connect of ours
    };
    // Test tables carry their values by meta-type, and this makes the enum known to Qt's
    // meta-object system for the course column of lastProfileNamesTheProfileThatConnected_data().
    Q_ENUM(Course)

private:
    // Looks the label up on each call instead of keeping a pointer, because the fixture that holds
    // it is rebuilt for each run.
    QLabel *statusLine() const { return fixture->widget<QLabel>("statusBar"); }
    // Waits until the window has handled every reply the agent sent so far: replies come back in
    // the order of the requests, so once the answer to a fresh "config" shows, the rest is done.
    bool waitForEarlierReplies();

    // Built in init() and destroyed in cleanup(). Qt Test calls both around each data row, not
    // just each test, so scripted replies and logged requests do not carry over from one row to
    // the next.
    std::unique_ptr<WindowFixture> fixture;

private slots:
    void init() { fixture = std::make_unique<WindowFixture>(); }
    // Runs even when a failed check made the test return early, so the old window and agent are
    // gone before the next init().
    void cleanup() { fixture.reset(); }

    // Qt Test runs these slots in the order declared here. The names ending in _data are not tests
    // themselves; they are called first to fill the table for the slot without the suffix.
    void sendsSettingsWhenTheLinkOpens();
    void connectSendsTheSelectedProfile_data();
    void connectSendsTheSelectedProfile();
    void connectWithoutProfilesDoesNothing();
    void enterInAnEmptyOtpFieldDoesNothing();
    void connectResultDecidesByType_data();
    void connectResultDecidesByType();
    void agentTextIsNeverRichText();
    void statusFillsTheTabAndRoutesLoadOncePerTunnel();
    void statusErrorChangesNothing();
    void userDisconnectRestoresTheDisconnectedLook();
    void closedByAgentBringsTheHiddenWindowBack();
    void lostTunnelReconnectsAfterTheDelay_data();
    void lostTunnelReconnectsAfterTheDelay();
    void failedReconnectFallsBackToAFullConnect();
    void noAgentDisablesConnectForTheRun();
    void agentGoneMidSessionShowsTheWindow();
    void agentGoneMidConnectStopsTheBusyIndicator();
    void lastProfileIsWrittenOnlyWhenItChanges();
    void lastProfileNamesTheProfileThatConnected_data();
    void lastProfileNamesTheProfileThatConnected();
    void statusPollSkippedWhileDtlsIsOff_data();
    void statusPollSkippedWhileDtlsIsOff();
    void quitWithATunnelUpDisconnects();
    void autoLoginConnectsOnlyTheLastProfile_data();
    void autoLoginConnectsOnlyTheLastProfile();
    void autoLoginBeforeTheLinkOpensIsDropped();
};

// Sends one more config request and overwrites the status line, so a test must check any status
// text it cares about before calling this. Returns false when the answer does not show within the
// step limit.
bool TestCorvane::waitForEarlierReplies()
{
    const QString applied = QStringLiteral("Configuration applied");
    // The line may still show this very text from the settings sent when the link opened. Without
    // clearing it the wait would succeed at once, before the new reply is in.
    statusLine()->clear();
    fixture->window->configVPN();
    return QTest::qWaitFor([&] { return statusLine()->text() == applied; }, Waits::StepMs);
}

void TestCorvane::sendsSettingsWhenTheLinkOpens()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    const QList<ReceivedRequest> configs = fixture->requests(QStringLiteral("config"));
    // The test itself sends no settings, so the one request counted here is what the window sent
    // of its own accord when the link opened. A second one would mean the settings went out twice.
    QCOMPARE(configs.size(), 1);
    QCOMPARE(configs.first().frame, ReceivedRequest::Frame::Binary);
    QCOMPARE(configs.first().id, int(ConfigId));
    // Neither this member nor agent_name is among the settings the test passes in, so both have to
    // be added on the way to the agent.
    QCOMPARE(configs.first().params.value(QStringLiteral("log_path")).toString(), tempDir);
    QCOMPARE(configs.first().params.value(QStringLiteral("agent_name")).toString(),
        QStringLiteral("Corvane Secure Client"));
    QTRY_COMPARE(statusLine()->text(), QStringLiteral("Configuration applied"));
}

void TestCorvane::connectSendsTheSelectedProfile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("otp");
    QTest::addColumn<bool>("byEnter");
    // A QJsonValue and not a string, so that a row can tell a missing member from an empty one.
    // For a missing key value() returns Undefined, which does not compare equal to an empty
    // string.
    QTest::addColumn<QJsonValue>("password");

    QTest::newRow("stored password, no OTP, button")
        << office << QString() << false << QJsonValue(QStringLiteral("s3cret"));
    QTest::newRow("stored password followed by the OTP, Enter")
        << office << QStringLiteral("123456") << true << QJsonValue(QStringLiteral("s3cret123456"));
    QTest::newRow("no stored password: the OTP alone")
        << home << QStringLiteral("654321") << true << QJsonValue(QStringLiteral("654321"));
    QTest::newRow("neither: no password member")
        << home << QString() << false << QJsonValue(QJsonValue::Undefined);
}

void TestCorvane::connectSendsTheSelectedProfile()
{
    QFETCH(QString, name);
    QFETCH(QString, otp);
    QFETCH(bool, byEnter);
    QFETCH(QJsonValue, password);
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));

    fixture->widget<QComboBox>("comboBoxHost")->setCurrentText(name);
    auto *otpField = fixture->widget<QLineEdit>("lineEditOTP");
    // Picking a profile has to put the keyboard focus in the OTP field so the user can type the
    // code straight away. The key clicks below are sent to the field directly and would not notice
    // if the focus were elsewhere.
    QCOMPARE(fixture->window->focusWidget(), otpField);
    QTest::keyClicks(otpField, otp);
    if (byEnter)
        QTest::keyClick(otpField, Qt::Key_Return);
    else
        QTest::mouseClick(fixture->widget<QPushButton>("buttonConnect"), Qt::LeftButton);

    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
    const ReceivedRequest request = fixture->requests(QStringLiteral("connect")).first();
    QCOMPARE(request.id, int(ConnectId));
    QCOMPARE(request.frame, ReceivedRequest::Frame::Binary);
    QCOMPARE(request.params.value(QStringLiteral("password")), password);
    // The expected host is looked up under the row's profile name, so a request built from the
    // other profile fails here: for home only vpn.home.example will do.
    QCOMPARE(request.params.value(QStringLiteral("host")).toString(),
        twoProfiles().value(name).toObject().value(QStringLiteral("host")).toString());
    QCOMPARE(request.params.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
    // The name is the key the profile is filed under, not a connection parameter, so it must not
    // be sent along.
    QVERIFY(!request.params.contains(QStringLiteral("name")));
}

void TestCorvane::connectWithoutProfilesDoesNothing()
{
    QVERIFY(fixture->startLinked(QJsonObject(), staysInView()));
    auto *loading = fixture->widget<Loading>("progressBar");
    QTest::mouseClick(fixture->widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    // The tray entry is a second way to connect, so it is tried as well as the button. Either one
    // could send a request or start the busy indicator without having a profile.
    CorvaneProbe::trayConnect(fixture->window.get())->trigger();
    // An empty list proves something only once a later request has reached the agent. A connect
    // sent by either trigger would have arrived ahead of it and be in the log.
    QVERIFY(fixture->waitForEarlierRequests());
    QVERIFY(fixture->requests(QStringLiteral("connect")).isEmpty());
    QVERIFY(!loading->isRunning());
    QVERIFY(fixture->trayShows(CorvaneProbe::notConnectedIcon(fixture->window.get())));
}

void TestCorvane::enterInAnEmptyOtpFieldDoesNothing()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    // Office has a stored password, and the button does connect it without an OTP, as the first
    // row of connectSendsTheSelectedProfile_data() shows. Enter in the field is stricter and needs
    // a code.
    QTest::keyClick(fixture->widget<QLineEdit>("lineEditOTP"), Qt::Key_Return);
    QVERIFY(fixture->waitForEarlierRequests());
    QVERIFY(fixture->requests(QStringLiteral("connect")).isEmpty());
}

void TestCorvane::connectResultDecidesByType_data()
{
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<bool>("up");
    // Read in two ways: when up is true it is the status line text, otherwise it is what follows
    // "Error: " in the message box.
    QTest::addColumn<QString>("shown");

    // A reply with neither member still has to carry the id of the connect request. The scripted
    // messages bring their own id, so the 2 used in this table must stay equal to ConnectId.
    QJsonObject neither { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("id"), 2 } };
    QTest::newRow("string result")
        << SimulatedAgent::resultMessage(2, QStringLiteral("Connected to gw")) << true
        << QStringLiteral("Connected to gw");
    // A result that is not a string still counts as connected. It offers no text to show, so the
    // status line is expected to be empty.
    QTest::newRow("number result") << SimulatedAgent::resultMessage(2, 42) << true << QString();
    QTest::newRow("null result") << SimulatedAgent::resultMessage(2, QJsonValue::Null) << true
                                 << QString();
    QTest::newRow("neither result nor error") << neither << true << QString();
    QTest::newRow("error object") << SimulatedAgent::errorMessage(
        2, SimulatedAgent::AuthenticationFailed, QStringLiteral("Bad credentials"))
                                  << false << QStringLiteral("Bad credentials");
    // The type decides, not the member it came in: this arrives as a result, yet an object is
    // taken as a failure, and its message gives the box text "Error: Odd".
    QTest::newRow("object result is a failure") << SimulatedAgent::resultMessage(
        2, QJsonObject { { QStringLiteral("message"), QStringLiteral("Odd") } })
                                                << false << QStringLiteral("Odd");
    // Without a message member the box shows the bare prefix "Error: ", and the reply is a failure
    // all the same.
    QTest::newRow("failure without a message")
        << SimulatedAgent::resultMessage(2, QJsonObject { { QStringLiteral("code"), 1 } }) << false
        << QString();
}

void TestCorvane::connectResultDecidesByType()
{
    QFETCH(QJsonObject, message);
    QFETCH(bool, up);
    QFETCH(QString, shown);
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    // Has to come before the click, because the agent answers the connect when it arrives and
    // would otherwise use its default reply.
    fixture->agent->scriptReply(QStringLiteral("connect"), message);

    // The watcher and the spy below are set up before the click, so that a box or signal caused by
    // a fast reply is not missed.
    MessageBoxWatcher boxes;
    QSignalSpy connected(fixture->window.get(), &Corvane::vpnConnected);
    QTest::mouseClick(fixture->widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));

    if (up) {
        QTRY_COMPARE(connected.size(), 1);
        // Compared without a further wait: by the time vpnConnected has been seen, the status line
        // must already hold the agent's text. It also has to come before waitForEarlierReplies(),
        // which replaces that text.
        QCOMPARE(statusLine()->text(), shown);
        QCOMPARE(
            fixture->widget<QPushButton>("buttonConnect")->text(), QStringLiteral("Disconnect"));
        QVERIFY(!fixture->widget<QWidget>("tabSetting")->isEnabled());
        QVERIFY(fixture->trayShows(CorvaneProbe::connectedIcon(fixture->window.get())));
        // Gives a late error box its chance to appear, so that an empty list means no box came and
        // not merely that none has come yet.
        QVERIFY(waitForEarlierReplies());
        QCOMPARE(boxes.seen(), QStringList());
    } else {
        // The box is the sign that the reply has been handled. Only after it are the missing
        // signal, the button text and the idle indicator worth checking.
        QTRY_COMPARE(boxes.seen(), QStringList { QStringLiteral("Error: ") + shown });
        QCOMPARE(connected.size(), 0);
        QCOMPARE(fixture->widget<QPushButton>("buttonConnect")->text(), QStringLiteral("Connect"));
        QVERIFY(!fixture->widget<Loading>("progressBar")->isRunning());
        // Nothing is connecting any more, so the tray does not say so.
        QVERIFY(fixture->trayShows(CorvaneProbe::notConnectedIcon(fixture->window.get())));
    }
}

void TestCorvane::agentTextIsNeverRichText()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    const QString markup = QStringLiteral("<a href=\"https://example.org\"><img src=\"x\">up</a>");
    fixture->agent->scriptReply(
        QStringLiteral("connect"), SimulatedAgent::resultMessage(2, markup));
    QVERIFY(fixture->connectTunnel());
    // text() returns the string as it was set, whether or not the label renders it as markup. This
    // shows only that the text arrived unaltered; the width check below tells the two renderings
    // apart.
    QCOMPARE(statusLine()->text(), markup);
    // Drawn as plain text, the markup itself takes room; as rich text only "up" would.
    QVERIFY(
        statusLine()->sizeHint().width() >= statusLine()->fontMetrics().horizontalAdvance(markup));
}

void TestCorvane::statusFillsTheTabAndRoutesLoadOncePerTunnel()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    auto *details = fixture->widget<QPushButton>("buttonDetails");
    QVERIFY(!details->isEnabled());
    QVERIFY(fixture->connectTunnel());
    // The status request goes out under id 0, the id the agent answers it under.
    QCOMPARE(fixture->requests(QStringLiteral("status")).first().id, 0);

    QTRY_VERIFY(details->isEnabled());
    QCOMPARE(fixture->widget<QLabel>("labelChannelType")->text(), QStringLiteral("DTLS"));
    QCOMPARE(fixture->widget<QLabel>("labelDTLSPort")->text(), QStringLiteral("443"));
    QCOMPARE(fixture->widget<QLabel>("labelMTU")->text(), QStringLiteral("1399"));
    QCOMPARE(fixture->widget<QLabel>("labelDNS")->text(), QStringLiteral("10.10.0.1,10.10.0.2"));
    QCOMPARE(fixture->widget<QLabel>("labelVPNAddress")->text(), QStringLiteral("10.10.0.17"));
    auto *secured = CorvaneProbe::detailDialog(fixture->window.get())
                        ->findChild<QTableWidget *>(QStringLiteral("tableSecured"));
    auto *excluded = CorvaneProbe::detailDialog(fixture->window.get())
                         ->findChild<QTableWidget *>(QStringLiteral("tableExcluded"));
    // Three secured and two excluded routes are what the agent's default status reply brings, as
    // this test has not scripted one so far.
    QCOMPARE(secured->rowCount(), 3);
    QCOMPARE(excluded->rowCount(), 2);

    // A later status refreshes the labels but leaves this tunnel's routes alone.
    QJsonObject later { { QStringLiteral("DtlsConnected"), false }, { QStringLiteral("MTU"), 1300 },
        { QStringLiteral("DTLSPort"), 443 },
        { QStringLiteral("SplitInclude"), QJsonArray { QStringLiteral("1.2.3.4/32") } } };
    // The new reply differs from the first where it matters. It turns DTLS off but still names
    // port 443, so an empty port label shows that the channel decides, and it lists one route, so
    // a reload would turn the three secured rows into another number.
    fixture->agent->scriptReply(QStringLiteral("status"), SimulatedAgent::resultMessage(0, later));
    // Asks for the status directly, which spares the test a wait for the poll timer.
    fixture->window->getVPNStatus();
    QTRY_COMPARE(fixture->widget<QLabel>("labelMTU")->text(), QStringLiteral("1300"));
    QCOMPARE(fixture->widget<QLabel>("labelChannelType")->text(), QStringLiteral("TLS"));
    QCOMPARE(fixture->widget<QLabel>("labelDTLSPort")->text(), QString());
    // The reply has no server address, so the label must be blank and not keep an earlier value.
    QCOMPARE(fixture->widget<QLabel>("labelServerAddress")->text(), QString());
    QCOMPARE(secured->rowCount(), 3);

    // The next tunnel loads its own routes into emptied tables.
    QTest::mouseClick(fixture->widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QTRY_VERIFY(fixture->tunnelDown());
    // The tables are emptied when the tunnel goes down, not when the next one comes up, so the old
    // routes are not on show in between.
    QCOMPARE(secured->rowCount(), 0);
    QVERIFY(!details->isEnabled());
    // The second tunnel's first status reply is the short one, so exactly one secured row is
    // expected. If the three old rows had been kept and the new one added, there would be four.
    fixture->agent->scriptReply(QStringLiteral("status"), SimulatedAgent::resultMessage(0, later));
    QVERIFY(fixture->connectTunnel());
    QTRY_VERIFY(details->isEnabled());
    QCOMPARE(secured->rowCount(), 1);
    QCOMPARE(excluded->rowCount(), 0);
}

void TestCorvane::statusErrorChangesNothing()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    QVERIFY(fixture->connectTunnel());
    QTRY_COMPARE(fixture->widget<QLabel>("labelMTU")->text(), QStringLiteral("1399"));
    // The code member marks this as an error although it arrives as a result. The MTU of 9000 is
    // there to be noticed: had the reply been applied, the label would no longer read 1399.
    QJsonObject withCode { { QStringLiteral("code"), 1 }, { QStringLiteral("MTU"), 9000 } };
    fixture->agent->scriptReply(
        QStringLiteral("status"), SimulatedAgent::resultMessage(0, withCode));
    fixture->window->getVPNStatus();
    QVERIFY(fixture->waitForRequests(QStringLiteral("status"), 2));
    // That the agent has the request does not mean the window has handled the reply. Without this
    // wait the label would pass the check simply because nothing had happened yet.
    QVERIFY(waitForEarlierReplies());
    QCOMPARE(fixture->widget<QLabel>("labelMTU")->text(), QStringLiteral("1399"));
}

void TestCorvane::userDisconnectRestoresTheDisconnectedLook()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    // The OTP gives the field something to lose. With an empty field, the later check that it has
    // been cleared would prove nothing.
    QVERIFY(fixture->connectTunnel(QStringLiteral("777")));
    auto *button = fixture->widget<QPushButton>("buttonConnect");
    QVERIFY(!fixture->widget<QLineEdit>("lineEditOTP")->isEnabled());
    QVERIFY(!CorvaneProbe::trayConnect(fixture->window.get())->isEnabled());
    QVERIFY(CorvaneProbe::trayDisconnect(fixture->window.get())->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 1));
    QCOMPARE(fixture->requests(QStringLiteral("disconnect")).first().id, int(DisconnectId));
    // The checks that follow describe the state once the disconnect has taken effect, so they wait
    // for the tunnel to be down and not just for the request to arrive.
    QTRY_VERIFY(fixture->tunnelDown());
    QCOMPARE(button->text(), QStringLiteral("Connect"));
    QCOMPARE(statusLine()->text(), QStringLiteral("Disconnected"));
    QVERIFY(fixture->widget<QLineEdit>("lineEditOTP")->text().isEmpty());
    QVERIFY(fixture->widget<QComboBox>("comboBoxHost")->isEnabled());
    QVERIFY(fixture->widget<QWidget>("tabSetting")->isEnabled());
    QVERIFY(fixture->widget<QLabel>("labelMTU")->text().isEmpty());
    QVERIFY(!fixture->widget<Loading>("progressBar")->isRunning());
    QVERIFY(fixture->trayShows(CorvaneProbe::notConnectedIcon(fixture->window.get())));
    QVERIFY(CorvaneProbe::tray(fixture->window.get())->toolTip().isEmpty());
    QVERIFY(CorvaneProbe::trayConnect(fixture->window.get())->isEnabled());
    QVERIFY(!CorvaneProbe::trayDisconnect(fixture->window.get())->isEnabled());
    // The poll timer has to stop with the tunnel, or status requests would go on with no tunnel to
    // report on.
    QVERIFY(!CorvaneProbe::statusTimer(fixture->window.get()).isActive());
}

void TestCorvane::closedByAgentBringsTheHiddenWindowBack()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    QVERIFY(fixture->connectTunnel());
    fixture->window->close(); // no notification area offscreen: minimised in place of the tray
    QVERIFY(fixture->window->isMinimized());
    // The user did not ask for this end, so the window has to come back up by itself for the
    // agent's reason in the status line to be seen.
    fixture->agent->sendClosed(QStringLiteral("Gateway went away"));
    QTRY_VERIFY(!fixture->window->isMinimized());
    QCOMPARE(statusLine()->text(), QStringLiteral("Gateway went away"));
    QVERIFY(fixture->tunnelDown());
}

void TestCorvane::lostTunnelReconnectsAfterTheDelay_data()
{
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<bool>("userDisconnects");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("tunnel up: reconnect with the same parameters") << true << false << true;
    QTest::newRow("before any connect: reconnect with empty parameters") << false << false << true;
    QTest::newRow("after the user's disconnect: no reconnect") << true << true << false;
}

void TestCorvane::lostTunnelReconnectsAfterTheDelay()
{
    QFETCH(bool, connectFirst);
    QFETCH(bool, userDisconnects);
    QFETCH(bool, reconnects);
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    if (connectFirst)
        QVERIFY(fixture->connectTunnel(QStringLiteral("4711")));
    if (userDisconnects) {
        // The agent takes the disconnect in but the tunnel is still up when it is lost.
        fixture->agent->setSilent(true);
        QTest::mouseClick(fixture->widget<QPushButton>("buttonConnect"), Qt::LeftButton);
        // A silent agent still logs what it receives, which is how this wait can succeed. It sends
        // no answer, so the window has asked for the disconnect but not been told that it
        // happened.
        QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 1));
        fixture->agent->setSilent(false);
        fixture->window
            ->close(); // still up: out of sight, minimised with no notification area offscreen
    }

    // Taken before the message is sent, so the span measured further down is the reconnect delay
    // plus the time the messages take.
    const qint64 lostAt = fixture->now();
    fixture->agent->sendTunnelLost(QStringLiteral("Lost it"));
    QTRY_COMPARE(statusLine()->text(), QStringLiteral("Lost it"));
    QVERIFY(fixture->tunnelDown());
    QCOMPARE(fixture->widget<QPushButton>("buttonConnect")->text(), QStringLiteral("Connect"));
    QVERIFY(fixture->widget<QLineEdit>("lineEditOTP")->text().isEmpty());

    if (!reconnects) {
        // Waits past the time at which a reconnect would have gone out. Before that, an empty list
        // would say nothing.
        QTest::qWait(int(TimingBand::quietSpan(Timings::ReconnectDelay).count()));
        QVERIFY(fixture->requests(QStringLiteral("reconnect")).isEmpty());
        // The user wanted this tunnel gone, so losing it must not bring the window back, unlike
        // the unrequested end in closedByAgentBringsTheHiddenWindowBack().
        QVERIFY(fixture->window->isMinimized());
        return;
    }
    QVERIFY(fixture->waitForRequests(QStringLiteral("reconnect"), 1));
    QVERIFY_IN_BAND(
        Timings::ReconnectDelay, fixture->arrivals(QStringLiteral("reconnect")).first() - lostAt);
    const ReceivedRequest reconnect = fixture->requests(QStringLiteral("reconnect")).first();
    QCOMPARE(reconnect.id, int(ReconnectId));
    if (connectFirst) {
        // The reconnect repeats the sent parameters whole, including the OTP: s3cret followed by
        // 4711. The field is already empty by now, so the parameters have to be kept from the
        // connect and cannot be rebuilt from the widgets.
        QCOMPARE(reconnect.params, fixture->requests(QStringLiteral("connect")).first().params);
        QCOMPARE(reconnect.params.value(QStringLiteral("password")).toString(),
            QStringLiteral("s3cret4711"));
        QTRY_VERIFY(fixture->tunnelUp());
    } else {
        // No connect was made, so there are no parameters to repeat, and the request still goes
        // out with an empty object.
        QCOMPARE(reconnect.params, QJsonObject());
    }
}

void TestCorvane::failedReconnectFallsBackToAFullConnect()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    QVERIFY(fixture->connectTunnel(QStringLiteral("999")));
    // Only the reconnect is scripted to fail. The full connect that follows gets the agent's
    // normal reply, which lets the tunnel come up at the end.
    fixture->agent->scriptReply(QStringLiteral("reconnect"),
        SimulatedAgent::errorMessage(
            4, SimulatedAgent::AuthenticationFailed, QStringLiteral("Session expired")));
    MessageBoxWatcher boxes;
    fixture->agent->sendTunnelLost();
    QVERIFY(fixture->waitForRequests(QStringLiteral("reconnect"), 1));
    // The indicator has to stop once the reconnect is refused, not run on through the wait for the
    // full connect.
    QTRY_VERIFY(!fixture->widget<Loading>("progressBar")->isRunning());

    // The first connect in the log is the one made by connectTunnel() above, so the retry is the
    // second, at index 1.
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 2));
    // The retry waits its own delay after the rejected reconnect, which the agent answered at once.
    QVERIFY_IN_BAND(Timings::FullConnectDelay,
        fixture->arrivals(QStringLiteral("connect")).at(1)
            - fixture->arrivals(QStringLiteral("reconnect")).first());
    const ReceivedRequest full = fixture->requests(QStringLiteral("connect")).at(1);
    // The OTP field was cleared when the tunnel went down, so the retry carries none.
    QCOMPARE(full.params.value(QStringLiteral("password")).toString(), QStringLiteral("s3cret"));
    QTRY_VERIFY(fixture->tunnelUp());
    // No error box for a failed reconnect.
    QCOMPARE(boxes.seen(), QStringList());
    QVERIFY(fixture->window->isVisible());
}

void TestCorvane::noAgentDisablesConnectForTheRun()
{
    QVERIFY(fixture->start(twoProfiles(), {}, false));
    QTRY_COMPARE(statusLine()->text(),
        QStringLiteral("Failed to connect to morvix, please reinstall the software!"));
    auto *button = fixture->widget<QPushButton>("buttonConnect");
    QVERIFY(!button->isEnabled());
    // QAction::trigger() does nothing on a disabled action. Because this entry is enabled, the
    // call does reach the window, which then has to turn the connect down itself.
    CorvaneProbe::trayConnect(fixture->window.get())->trigger(); // enabled, but the link is down
    QVERIFY(!fixture->widget<Loading>("progressBar")->isRunning());
    QVERIFY(fixture->trayShows(CorvaneProbe::notConnectedIcon(fixture->window.get())));
}

void TestCorvane::agentGoneMidSessionShowsTheWindow()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    QVERIFY(fixture->connectTunnel());
    fixture->window->close();
    QVERIFY(fixture->window->isMinimized());
    // The link breaks without a closed message from the agent, so the window has to conclude for
    // itself that the tunnel is gone and show why.
    fixture->agent->dropConnections();
    QTRY_VERIFY(!fixture->window->isMinimized());
    QCOMPARE(statusLine()->text(),
        QStringLiteral("Failed to connect to morvix, please reinstall the software!"));
    QVERIFY(!fixture->widget<QPushButton>("buttonConnect")->isEnabled());
    QVERIFY(fixture->tunnelDown());
}

void TestCorvane::agentGoneMidConnectStopsTheBusyIndicator()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    // An answer would end the connecting state. With the agent silent it lasts until the link is
    // cut, which is the moment under test.
    fixture->agent->setSilent(true);
    QTest::mouseClick(fixture->widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
    auto *loading = fixture->widget<Loading>("progressBar");
    QVERIFY(loading->isRunning());
    fixture->agent->dropConnections();
    // The disabled button shows that the window has noticed the broken link. Checked any earlier,
    // the indicator would rightly still be running.
    QTRY_VERIFY(!fixture->widget<QPushButton>("buttonConnect")->isEnabled());
    QVERIFY(!loading->isRunning());
    QVERIFY(fixture->trayShows(CorvaneProbe::notConnectedIcon(fixture->window.get())));
}

void TestCorvane::lastProfileIsWrittenOnlyWhenItChanges()
{
    // Home is stored as the last profile and office is connected first, so the first connect is a
    // change that has to be written and the second is not.
    QVERIFY(fixture->startLinked(
        twoProfiles(), staysInView({ { QStringLiteral("lastProfile"), home } })));
    const QString file = fixture->env.configPath(QStringLiteral("config.json"));
    QCOMPARE(fixture->widget<QComboBox>("comboBoxHost")->currentText(), home);

    fixture->widget<QComboBox>("comboBoxHost")->setCurrentText(office);
    QVERIFY(fixture->connectTunnel());
    QCOMPARE(configManager->config.value(QStringLiteral("lastProfile")).toString(), office);
    QVERIFY(readFile(file).contains(office.toUtf8()));

    QTest::mouseClick(fixture->widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QTRY_VERIFY(fixture->tunnelDown());
    // Removing the file makes a write visible: saving even the same content again would bring the
    // file back, which comparing contents could not show.
    QVERIFY(QFile::remove(file));
    QVERIFY(fixture->connectTunnel());
    // Checked right after connectTunnel(), the same point at which the first connect had already
    // put the new name in the file.
    QVERIFY2(!QFile::exists(file), "an unchanged last profile must not rewrite the file");
}

void TestCorvane::lastProfileNamesTheProfileThatConnected_data()
{
    QTest::addColumn<Course>("course");
    QTest::addColumn<QString>("picked"); // chosen in the selector while the attempt is under way
    QTest::addColumn<QString>("madeFrom"); // the profile whose parameters the agent got, if any
    QTest::addColumn<QString>("stored"); // the last profile stored afterwards

    // Each starts with the other profile stored, so the selector shows that one first.
    QTest::newRow("connect answered after the pick: the profile sent")
        << Course::Connect << home << office << office;
    QTest::newRow("reconnect after the pick: the lost tunnel's profile")
        << Course::Reconnect << home << office << office;
    // The reconnect repeats the lost tunnel's parameters, but the full connect is built from the
    // selector when it goes out. That is why the pick decides here and not in the row above.
    QTest::newRow("full connect after the pick: the profile picked")
        << Course::FullConnect << home << home << home;
    // No profile is named as the source because this reconnect goes out with empty parameters.
    // Looking up a name that twoProfiles() does not have gives an empty host, and so does the
    // member missing from the request.
    QTest::newRow("no connect of ours made the tunnel: the stored profile stays")
        << Course::ReconnectBeforeAnyConnect << office << QString() << home;
}

void TestCorvane::lastProfileNamesTheProfileThatConnected()
{
    QFETCH(Course, course);
    QFETCH(QString, picked);
    QFETCH(QString, madeFrom);
    QFETCH(QString, stored);
    QVERIFY(fixture->startLinked(
        twoProfiles(), staysInView({ { QStringLiteral("lastProfile"), home } })));
    auto *selector = fixture->widget<QComboBox>("comboBoxHost");
    QCOMPARE(selector->currentText(), home);

    if (course == Course::Connect) {
        // The agent has the connect but its answer has not reached the window yet.
        bool pickedInTime = false;
        // Context for the connection below. It is declared after pickedInTime and so destroyed
        // before it, which cuts the connection at the end of the block; the lambda cannot run
        // later, during the restart for example, with a reference to a variable that is gone.
        QObject whileConnecting;
        QObject::connect(fixture->agent.get(), &SimulatedAgent::requestReceived, &whileConnecting,
            [&](const ReceivedRequest &request) {
                if (request.method == QLatin1String("connect"))
                    pickedInTime = fixture->chooseProfile(picked);
            });
        // Home is preselected, so office has to be chosen for the connect to be made from it. The
        // handler above then switches the selector to home once the agent has the request.
        QVERIFY(fixture->chooseProfile(office));
        QVERIFY(fixture->connectTunnel());
        // Stays false if no connect reached the handler or the profile could not be chosen at that
        // moment.
        QVERIFY(pickedInTime);
    } else {
        // In the remaining course no connect is made, so the window has neither parameters to
        // repeat nor a profile the tunnel could be credited to.
        if (course != Course::ReconnectBeforeAnyConnect) {
            QVERIFY(fixture->chooseProfile(office));
            QVERIFY(fixture->connectTunnel());
        }
        // The reconnect repeats the stored password; refusing it leaves the tunnel to the full
        // connect.
        if (course == Course::FullConnect)
            fixture->agent->setRejectedPassword(QStringLiteral("s3cret"));
        fixture->agent->sendTunnelLost(QStringLiteral("Lost it"));
        QTRY_COMPARE(statusLine()->text(), QStringLiteral("Lost it"));
        // The pick has to fall between the loss and the delayed reconnect, so nothing slow may be
        // added before it. The check after it names a late pick as the cause, where a wrong
        // profile further down would be hard to explain.
        QVERIFY(fixture->chooseProfile(picked));
        QVERIFY2(fixture->requests(QStringLiteral("reconnect")).isEmpty(),
            "the reconnect went out before the other profile was picked");
        // The request is not due until the delay has run out, so the time limit is that delay plus
        // some slack for the messages.
        QVERIFY(fixture->waitForRequests(QStringLiteral("reconnect"), 1,
            TimingBand::ms(Timings::ReconnectDelay + TimingBand::MessageSlack)));
        if (course == Course::FullConnect)
            QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 2,
                TimingBand::ms(Timings::FullConnectDelay + TimingBand::MessageSlack)));
        QTRY_VERIFY_WITH_TIMEOUT(fixture->tunnelUp(), TimingBand::ms(TimingBand::MessageSlack));
    }

    // The tunnel came from the profile the row says, while the selector shows the one picked.
    const QString lastMethod = course == Course::Connect || course == Course::FullConnect
        ? QStringLiteral("connect")
        : QStringLiteral("reconnect");
    // Takes the last request because a full connect leaves two in the log: the first from office
    // before the loss, the second from home after the pick.
    QCOMPARE(fixture->requests(lastMethod).last().params.value(QStringLiteral("host")).toString(),
        twoProfiles().value(madeFrom).toObject().value(QStringLiteral("host")).toString());
    QCOMPARE(selector->currentText(), picked);

    // The value in memory and the one in the file are compared separately, since a name updated
    // only in memory would not survive the restart below.
    QCOMPARE(configManager->config.value(QStringLiteral("lastProfile")).toString(), stored);
    const QJsonObject written
        = QJsonDocument::fromJson(readFile(fixture->env.configPath(QStringLiteral("config.json"))))
              .object();
    QCOMPARE(written.value(QStringLiteral("lastProfile")).toString(), stored);
    // The next start preselects it, which is also the profile auto-login connects.
    QVERIFY(fixture->restart());
    // Looked up again, because selector was fetched before the restart and must not be used after
    // it.
    QCOMPARE(fixture->widget<QComboBox>("comboBoxHost")->currentText(), stored);
}

void TestCorvane::statusPollSkippedWhileDtlsIsOff_data()
{
    QTest::addColumn<bool>("noDtls");
    // The number of status requests that a single tick of the poll timer should send.
    QTest::addColumn<int>("polled");
    QTest::newRow("DTLS allowed: polled") << false << 1;
    QTest::newRow("DTLS switched off: skipped") << true << 0;
}

void TestCorvane::statusPollSkippedWhileDtlsIsOff()
{
    QFETCH(bool, noDtls);
    QFETCH(int, polled);
    QVERIFY(fixture->startLinked(
        twoProfiles(), staysInView({ { QStringLiteral("no_dtls"), noDtls } })));
    QVERIFY(fixture->connectTunnel());
    // The timer runs in both rows. With DTLS switched off it still ticks, and it is the tick that
    // sends nothing.
    QVERIFY(CorvaneProbe::statusTimer(fixture->window.get()).isActive());
    QCOMPARE(std::chrono::milliseconds(CorvaneProbe::statusTimer(fixture->window.get()).interval()),
        Timings::StatusPollInterval);
    // Connecting may already have sent status requests, so they are counted first and only the
    // increase is judged.
    const int before = fixture->requests(QStringLiteral("status")).size();
    // Sets off one tick without waiting for the interval. timeout is a private signal and cannot
    // be emitted from here, but it can be invoked by name, and the direct call delivers it at
    // once.
    QVERIFY(QMetaObject::invokeMethod(
        &CorvaneProbe::statusTimer(fixture->window.get()), "timeout", Qt::DirectConnection));
    // One more status request of the test's own marks the end of what the poll sent.
    QVERIFY(fixture->waitForEarlierRequests());
    // With one request before the tick, the total is 1 + 1 + 1 = 3 when the tick polls and 1 + 0 +
    // 1 = 2 when it is skipped.
    QCOMPARE(fixture->requests(QStringLiteral("status")).size(), before + polled + 1);
}

void TestCorvane::quitWithATunnelUpDisconnects()
{
    QVERIFY(fixture->startLinked(twoProfiles(), staysInView()));
    QVERIFY(fixture->connectTunnel());
    // Runs the window's handling of a quit without ending the application, whose event loop is
    // still needed to see the disconnect arrive.
    CorvaneProbe::aboutToQuit(fixture->window.get());
    QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 1));
}

void TestCorvane::autoLoginConnectsOnlyTheLastProfile_data()
{
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("lastProfile");
    QTest::addColumn<bool>("connects");
    QTest::newRow("on, last profile stored") << true << QStringLiteral("ctl-auto") << true;
    QTest::newRow("off") << false << QStringLiteral("ctl-auto") << false;
    // The password of ctl-auto still comes back from the store in this row, but it is not the last
    // profile, so its return must not start a connect.
    QTest::newRow("on, last profile is another one")
        << true << QStringLiteral("ctl-other") << false;
}

void TestCorvane::autoLoginConnectsOnlyTheLastProfile()
{
    REQUIRE_SECRET_SERVICE();
    QFETCH(bool, autoLogin);
    QFETCH(QString, lastProfile);
    QFETCH(bool, connects);

    const QString name = QStringLiteral("ctl-auto");
    StoreProbe store;
    // Written before the window starts, because the window fetches it from the store. The profile
    // below is given no password, so the one in the connect request can only have come from there.
    QVERIFY(store.writePassword(name, QStringLiteral("from-the-keyring")));

    QJsonObject profiles { { name, profile(QStringLiteral("vpn.auto.example")) },
        { QStringLiteral("ctl-other"), profile(QStringLiteral("other")) } };
    // The last argument keeps the window unshown, so the handler below can be attached to its
    // profile manager before show() lets the agent link open.
    QVERIFY(fixture->start(profiles,
        { { QStringLiteral("autoLogin"), autoLogin },
            { QStringLiteral("lastProfile"), lastProfile }, { QStringLiteral("minimize"), false } },
        true, false));
    // The delay runs from the moment the password is back from the store.
    qint64 restoredAt = -1;
    QObject::connect(CorvaneProbe::profileManager(fixture->window.get()),
        &ProfileManager::keyRestored, fixture->window.get(), [&](const QString &restored) {
            // Only the return of this profile's password starts the clock. Until then restoredAt
            // stays at -1, which is what the wait below looks for.
            if (restored == name)
                restoredAt = fixture->now();
        });
    QVERIFY(fixture->show());
    QVERIFY(fixture->waitUntilLinked());
    QTRY_VERIFY(restoredAt >= 0);

    if (!connects) {
        const qint64 quietUntil
            = restoredAt + TimingBand::quietSpan(Timings::AutoLoginDelay).count();
        // Part of the quiet span has already passed while linking, so only the rest is waited for.
        // If it ends at 1200 and the time is now 500, the wait is 700; if the time is 1300, qMax
        // makes it 0 instead of -100.
        QTest::qWait(int(qMax<qint64>(0, quietUntil - fixture->now())));
        QVERIFY(fixture->waitForEarlierRequests());
        QVERIFY(fixture->requests(QStringLiteral("connect")).isEmpty());
        return;
    }
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
    QVERIFY_IN_BAND(
        Timings::AutoLoginDelay, fixture->arrivals(QStringLiteral("connect")).first() - restoredAt);
    const ReceivedRequest request = fixture->requests(QStringLiteral("connect")).first();
    QCOMPARE(request.params.value(QStringLiteral("password")).toString(),
        QStringLiteral("from-the-keyring"));
    QCOMPARE(request.params.value(QStringLiteral("host")).toString(),
        QStringLiteral("vpn.auto.example"));
}

void TestCorvane::autoLoginBeforeTheLinkOpensIsDropped()
{
    REQUIRE_SECRET_SERVICE();
    const QString name = QStringLiteral("ctl-early");
    StoreProbe store;
    QVERIFY(store.writePassword(name, QStringLiteral("from-the-keyring")));

    // The window is not shown yet, so it has no agent link when the auto-login delay runs out.
    QVERIFY(fixture->start({ { name, profile(QStringLiteral("vpn.early.example")) } },
        { { QStringLiteral("autoLogin"), true }, { QStringLiteral("lastProfile"), name } }, true,
        false));
    // wait() sees only a signal emitted after it is called, so nothing that runs the event loop
    // may come between start() and these lines.
    QSignalSpy restored(
        CorvaneProbe::profileManager(fixture->window.get()), &ProfileManager::keyRestored);
    QVERIFY(restored.wait());
    // Lets the auto-login delay run out while there is still no link, so the attempt falls due at
    // a time when it cannot be sent.
    QTest::qWait(int(TimingBand::quietSpan(Timings::AutoLoginDelay).count()));

    // Once the link opens, the dropped attempt is not made up for.
    QVERIFY(fixture->show());
    QVERIFY(fixture->waitUntilLinked());
    // A second full span, counted from the open link, would also reveal an attempt that had been
    // put off until then and restarted with its whole delay.
    QTest::qWait(int(TimingBand::quietSpan(Timings::AutoLoginDelay).count()));
    QVERIFY(fixture->waitForEarlierRequests());
    QVERIFY(fixture->requests(QStringLiteral("connect")).isEmpty());
}

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header; without it the class's meta-object code would be missing at link time.
CORVANE_WINDOW_TEST_MAIN(TestCorvane)
#include "test_corvane.moc"
