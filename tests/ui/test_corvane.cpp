#include "windowfixture.h"

#include "agentprotocol.h"
#include "configmanager.h"
#include "corvane.h"
#include "detaildialog.h"
#include "globals.h"
#include "keychainclass.h"
#include "loading.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

const QString office = QStringLiteral("ctl-Office");
const QString home = QStringLiteral("ctl-home");

QJsonObject twoProfiles()
{
    return { { office, profile(QStringLiteral("vpn.office.example"), QStringLiteral("s3cret")) },
        { home, profile(QStringLiteral("vpn.home.example")) } };
}

QJsonObject reply(int id, const QJsonValue &result)
{
    return { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") }, { QStringLiteral("id"), id },
        { QStringLiteral("result"), result } };
}

QJsonObject errorReply(int id, const QString &message)
{
    return { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") }, { QStringLiteral("id"), id },
        { QStringLiteral("error"),
            QJsonObject {
                { QStringLiteral("code"), -32001 }, { QStringLiteral("message"), message } } } };
}

} // namespace

// Drives the real main window against the simulated agent, as a person would.
class TestCorvane : public QObject
{
    Q_OBJECT

private:
    Corvane *window() const { return fixture->window.get(); }
    template<typename T> T *widget(const char *name) const
    {
        return window()->findChild<T *>(QLatin1String(name));
    }
    QLabel *statusLine() const { return widget<QLabel>("statusBar"); }
    bool startLinked(const QJsonObject &profiles = twoProfiles(), const QJsonObject &settings = {});
    bool connectTunnel(const QString &otp = QString());
    QIcon trayIcon() const { return window()->trayIcon->icon(); }
    bool trayShows(const QIcon &icon) const { return trayIcon().cacheKey() == icon.cacheKey(); }

    std::unique_ptr<WindowFixture> fixture;

private slots:
    void init() { fixture = std::make_unique<WindowFixture>(); }
    void cleanup() { fixture.reset(); }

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
    void lostTunnelReconnectsWithTheSameParameters();
    void lostTunnelAfterUserDisconnectDoesNotReconnect();
    void failedReconnectFallsBackToAFullConnect();
    void lostTunnelBeforeAnyConnectReconnectsWithEmptyParameters();
    void noAgentDisablesConnectForTheRun();
    void agentGoneMidSessionShowsTheWindow();
    void agentGoneMidConnectStopsTheBusyIndicator();
    void lastProfileIsWrittenOnlyWhenItChanges();
    void statusPollSkippedWhileDtlsIsOff_data();
    void statusPollSkippedWhileDtlsIsOff();
    void quitWithATunnelUpDisconnects();
    void autoLoginConnectsOnlyTheLastProfile_data();
    void autoLoginConnectsOnlyTheLastProfile();
};

bool TestCorvane::startLinked(const QJsonObject &profiles, const QJsonObject &settings)
{
    QJsonObject stored = settings;
    if (!stored.contains(QStringLiteral("minimize")))
        stored.insert(QStringLiteral("minimize"), false);
    return fixture->start(profiles, stored) && fixture->waitUntilLinked();
}

bool TestCorvane::connectTunnel(const QString &otp)
{
    auto *otpField = widget<QLineEdit>("lineEditOTP");
    otpField->setText(otp);
    QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    return QTest::qWaitFor([this] { return window()->vpnUp; })
        && fixture->waitForRequests(QStringLiteral("status"), 1);
}

void TestCorvane::sendsSettingsWhenTheLinkOpens()
{
    QVERIFY(startLinked());
    const QList<ReceivedRequest> configs = fixture->requests(QStringLiteral("config"));
    QCOMPARE(configs.size(), 1);
    QCOMPARE(configs.first().frame, ReceivedRequest::Frame::Binary);
    QCOMPARE(configs.first().id, int(ConfigId));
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
    QVERIFY(startLinked());

    widget<QComboBox>("comboBoxHost")->setCurrentText(name);
    auto *otpField = widget<QLineEdit>("lineEditOTP");
    QVERIFY(otpField->hasFocus() || !QApplication::focusWidget());
    QTest::keyClicks(otpField, otp);
    if (byEnter)
        QTest::keyClick(otpField, Qt::Key_Return);
    else
        QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);

    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
    const ReceivedRequest request = fixture->requests(QStringLiteral("connect")).first();
    QCOMPARE(request.id, int(ConnectId));
    QCOMPARE(request.frame, ReceivedRequest::Frame::Binary);
    QCOMPARE(request.params.value(QStringLiteral("password")), password);
    QCOMPARE(request.params.value(QStringLiteral("host")).toString(),
        twoProfiles().value(name).toObject().value(QStringLiteral("host")).toString());
    QCOMPARE(request.params.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
    QVERIFY(!request.params.contains(QStringLiteral("name")));
}

void TestCorvane::connectWithoutProfilesDoesNothing()
{
    QVERIFY(startLinked(QJsonObject()));
    auto *loading = widget<Loading>("progressBar");
    QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    window()->actionConnect->trigger();
    QTest::qWait(100);
    QVERIFY(fixture->requests(QStringLiteral("connect")).isEmpty());
    QVERIFY(!loading->isRunning());
    QVERIFY(trayShows(window()->iconNotConnected));
}

void TestCorvane::enterInAnEmptyOtpFieldDoesNothing()
{
    QVERIFY(startLinked());
    QTest::keyClick(widget<QLineEdit>("lineEditOTP"), Qt::Key_Return);
    QTest::qWait(100);
    QVERIFY(fixture->requests(QStringLiteral("connect")).isEmpty());
}

void TestCorvane::connectResultDecidesByType_data()
{
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("shown");

    QJsonObject neither { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("id"), 2 } };
    QTest::newRow("string result")
        << reply(2, QStringLiteral("Connected to gw")) << true << QStringLiteral("Connected to gw");
    QTest::newRow("number result") << reply(2, 42) << true << QString();
    QTest::newRow("null result") << reply(2, QJsonValue::Null) << true << QString();
    QTest::newRow("neither result nor error") << neither << true << QString();
    QTest::newRow("error object") << errorReply(2, QStringLiteral("Bad credentials")) << false
                                  << QStringLiteral("Bad credentials");
    QTest::newRow("object result is a failure")
        << reply(2, QJsonObject { { QStringLiteral("message"), QStringLiteral("Odd") } }) << false
        << QStringLiteral("Odd");
    QTest::newRow("failure without a message")
        << reply(2, QJsonObject { { QStringLiteral("code"), 1 } }) << false << QString();
}

void TestCorvane::connectResultDecidesByType()
{
    QFETCH(QJsonObject, message);
    QFETCH(bool, up);
    QFETCH(QString, shown);
    QVERIFY(startLinked());
    fixture->agent->scriptReply(QStringLiteral("connect"), message);

    QString boxText;
    QString boxTitle;
    if (!up)
        closeNextMessageBox(&boxText, &boxTitle);
    QSignalSpy connected(window(), &Corvane::vpnConnected);
    QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));

    if (up) {
        QTRY_COMPARE(connected.size(), 1);
        QCOMPARE(statusLine()->text(), shown);
        QCOMPARE(widget<QPushButton>("buttonConnect")->text(), QStringLiteral("Disconnect"));
        QVERIFY(!widget<QWidget>("tabSetting")->isEnabled());
        QVERIFY(trayShows(window()->iconConnected));
    } else {
        QTRY_COMPARE(boxTitle, QStringLiteral("Error"));
        QCOMPARE(boxText, shown);
        QCOMPARE(connected.size(), 0);
        QCOMPARE(widget<QPushButton>("buttonConnect")->text(), QStringLiteral("Connect"));
        QVERIFY(!widget<Loading>("progressBar")->isRunning());
        // Nothing is connecting any more, so the tray does not say so.
        QVERIFY(trayShows(window()->iconNotConnected));
    }
}

void TestCorvane::agentTextIsNeverRichText()
{
    QVERIFY(startLinked());
    const QString markup = QStringLiteral("<a href=\"https://example.org\"><img src=\"x\">up</a>");
    fixture->agent->scriptReply(QStringLiteral("connect"), reply(2, markup));
    QVERIFY(connectTunnel());
    QCOMPARE(statusLine()->text(), markup);
    // Drawn as plain text, the markup itself takes room; as rich text only "up" would.
    QVERIFY(
        statusLine()->sizeHint().width() >= statusLine()->fontMetrics().horizontalAdvance(markup));
}

void TestCorvane::statusFillsTheTabAndRoutesLoadOncePerTunnel()
{
    QVERIFY(startLinked());
    auto *details = widget<QPushButton>("buttonDetails");
    QVERIFY(!details->isEnabled());
    QVERIFY(connectTunnel());

    QTRY_VERIFY(details->isEnabled());
    QCOMPARE(widget<QLabel>("labelChannelType")->text(), QStringLiteral("DTLS"));
    QCOMPARE(widget<QLabel>("labelDTLSPort")->text(), QStringLiteral("443"));
    QCOMPARE(widget<QLabel>("labelMTU")->text(), QStringLiteral("1399"));
    QCOMPARE(widget<QLabel>("labelDNS")->text(), QStringLiteral("10.10.0.1,10.10.0.2"));
    QCOMPARE(widget<QLabel>("labelVPNAddress")->text(), QStringLiteral("10.10.0.17"));
    auto *secured
        = window()->detailDialog->findChild<QTableWidget *>(QStringLiteral("tableSecured"));
    auto *excluded
        = window()->detailDialog->findChild<QTableWidget *>(QStringLiteral("tableExcluded"));
    QCOMPARE(secured->rowCount(), 3);
    QCOMPARE(excluded->rowCount(), 2);

    // A later status refreshes the labels but leaves this tunnel's routes alone.
    QJsonObject later { { QStringLiteral("DtlsConnected"), false }, { QStringLiteral("MTU"), 1300 },
        { QStringLiteral("DTLSPort"), 443 },
        { QStringLiteral("SplitInclude"), QJsonArray { QStringLiteral("1.2.3.4/32") } } };
    fixture->agent->scriptReply(QStringLiteral("status"), reply(0, later));
    window()->getVPNStatus();
    QTRY_COMPARE(widget<QLabel>("labelMTU")->text(), QStringLiteral("1300"));
    QCOMPARE(widget<QLabel>("labelChannelType")->text(), QStringLiteral("TLS"));
    QCOMPARE(widget<QLabel>("labelDTLSPort")->text(), QString());
    QCOMPARE(widget<QLabel>("labelServerAddress")->text(), QString());
    QCOMPARE(secured->rowCount(), 3);

    // The next tunnel loads its own routes into emptied tables.
    QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QTRY_VERIFY(!window()->vpnUp);
    QCOMPARE(secured->rowCount(), 0);
    QVERIFY(!details->isEnabled());
    fixture->agent->scriptReply(QStringLiteral("status"), reply(0, later));
    QVERIFY(connectTunnel());
    QTRY_VERIFY(details->isEnabled());
    QCOMPARE(secured->rowCount(), 1);
    QCOMPARE(excluded->rowCount(), 0);
}

void TestCorvane::statusErrorChangesNothing()
{
    QVERIFY(startLinked());
    QVERIFY(connectTunnel());
    QTRY_COMPARE(widget<QLabel>("labelMTU")->text(), QStringLiteral("1399"));
    QJsonObject withCode { { QStringLiteral("code"), 1 }, { QStringLiteral("MTU"), 9000 } };
    fixture->agent->scriptReply(QStringLiteral("status"), reply(0, withCode));
    window()->getVPNStatus();
    QVERIFY(fixture->waitForRequests(QStringLiteral("status"), 2));
    QTest::qWait(100);
    QCOMPARE(widget<QLabel>("labelMTU")->text(), QStringLiteral("1399"));
}

void TestCorvane::userDisconnectRestoresTheDisconnectedLook()
{
    QVERIFY(startLinked());
    QVERIFY(connectTunnel(QStringLiteral("777")));
    auto *button = widget<QPushButton>("buttonConnect");
    QVERIFY(!widget<QLineEdit>("lineEditOTP")->isEnabled());
    QVERIFY(!window()->actionConnect->isEnabled());
    QVERIFY(window()->actionDisconnect->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 1));
    QCOMPARE(fixture->requests(QStringLiteral("disconnect")).first().id, int(DisconnectId));
    QTRY_VERIFY(!window()->vpnUp);
    QCOMPARE(button->text(), QStringLiteral("Connect"));
    QCOMPARE(statusLine()->text(), QStringLiteral("Disconnected"));
    QVERIFY(widget<QLineEdit>("lineEditOTP")->text().isEmpty());
    QVERIFY(widget<QComboBox>("comboBoxHost")->isEnabled());
    QVERIFY(widget<QWidget>("tabSetting")->isEnabled());
    QVERIFY(widget<QLabel>("labelMTU")->text().isEmpty());
    QVERIFY(!widget<Loading>("progressBar")->isRunning());
    QVERIFY(trayShows(window()->iconNotConnected));
    QVERIFY(window()->trayIcon->toolTip().isEmpty());
    QVERIFY(window()->actionConnect->isEnabled());
    QVERIFY(!window()->actionDisconnect->isEnabled());
    QVERIFY(!window()->statusTimer.isActive());
}

void TestCorvane::closedByAgentBringsTheHiddenWindowBack()
{
    QVERIFY(startLinked());
    QVERIFY(connectTunnel());
    window()->close(); // no notification area offscreen: minimised in place of the tray
    QVERIFY(window()->isMinimized());
    fixture->agent->sendClosed(QStringLiteral("Gateway went away"));
    QTRY_VERIFY(!window()->isMinimized());
    QCOMPARE(statusLine()->text(), QStringLiteral("Gateway went away"));
    QVERIFY(!window()->vpnUp);
}

void TestCorvane::lostTunnelReconnectsWithTheSameParameters()
{
    QVERIFY(startLinked());
    QVERIFY(connectTunnel(QStringLiteral("4711")));
    fixture->agent->sendTunnelLost(QStringLiteral("Lost it"));
    QTRY_VERIFY(!window()->vpnUp);
    QCOMPARE(statusLine()->text(), QStringLiteral("Lost it"));
    QCOMPARE(widget<QPushButton>("buttonConnect")->text(), QStringLiteral("Connect"));
    QVERIFY(widget<QLineEdit>("lineEditOTP")->text().isEmpty());

    QVERIFY(fixture->waitForRequests(QStringLiteral("reconnect"), 1, 4000));
    const ReceivedRequest reconnect = fixture->requests(QStringLiteral("reconnect")).first();
    QCOMPARE(reconnect.id, int(ReconnectId));
    QCOMPARE(reconnect.params, fixture->requests(QStringLiteral("connect")).first().params);
    QCOMPARE(reconnect.params.value(QStringLiteral("password")).toString(),
        QStringLiteral("s3cret4711"));
    QTRY_VERIFY(window()->vpnUp);
}

void TestCorvane::lostTunnelAfterUserDisconnectDoesNotReconnect()
{
    QVERIFY(startLinked());
    QVERIFY(connectTunnel());
    fixture->agent->setSilent(true);
    QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 1));
    fixture->agent->setSilent(false);
    window()->close(); // still up: out of sight, minimised with no notification area offscreen
    fixture->agent->sendTunnelLost();
    QTRY_VERIFY(!window()->vpnUp);
    QTest::qWait(2000);
    QVERIFY(fixture->requests(QStringLiteral("reconnect")).isEmpty());
    QVERIFY(window()->isMinimized());
}

void TestCorvane::failedReconnectFallsBackToAFullConnect()
{
    QVERIFY(startLinked());
    QVERIFY(connectTunnel(QStringLiteral("999")));
    fixture->agent->scriptReply(
        QStringLiteral("reconnect"), errorReply(4, QStringLiteral("Session expired")));
    fixture->agent->sendTunnelLost();
    QVERIFY(fixture->waitForRequests(QStringLiteral("reconnect"), 1, 4000));
    QTRY_VERIFY(!widget<Loading>("progressBar")->isRunning());
    QVERIFY(window()->isVisible()); // no error box for a failed reconnect

    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 2, 5000));
    const ReceivedRequest full = fixture->requests(QStringLiteral("connect")).at(1);
    // The OTP field was cleared when the tunnel went down, so the retry carries none.
    QCOMPARE(full.params.value(QStringLiteral("password")).toString(), QStringLiteral("s3cret"));
    QTRY_VERIFY(window()->vpnUp);
}

void TestCorvane::lostTunnelBeforeAnyConnectReconnectsWithEmptyParameters()
{
    QVERIFY(startLinked());
    fixture->agent->sendTunnelLost();
    QVERIFY(fixture->waitForRequests(QStringLiteral("reconnect"), 1, 4000));
    QCOMPARE(fixture->requests(QStringLiteral("reconnect")).first().params, QJsonObject());
}

void TestCorvane::noAgentDisablesConnectForTheRun()
{
    QVERIFY(fixture->start(twoProfiles(), {}, false));
    QTRY_COMPARE(statusLine()->text(),
        QStringLiteral("Failed to connect to morvix, please reinstall the software!"));
    auto *button = widget<QPushButton>("buttonConnect");
    QVERIFY(!button->isEnabled());
    window()->actionConnect->trigger(); // enabled, but the link is down
    QVERIFY(!widget<Loading>("progressBar")->isRunning());
    QVERIFY(trayShows(window()->iconNotConnected));
}

void TestCorvane::agentGoneMidSessionShowsTheWindow()
{
    QVERIFY(startLinked());
    QVERIFY(connectTunnel());
    window()->close();
    QVERIFY(window()->isMinimized());
    fixture->agent->dropConnections();
    QTRY_VERIFY(!window()->isMinimized());
    QCOMPARE(statusLine()->text(),
        QStringLiteral("Failed to connect to morvix, please reinstall the software!"));
    QVERIFY(!widget<QPushButton>("buttonConnect")->isEnabled());
    QVERIFY(!window()->vpnUp);
}

void TestCorvane::agentGoneMidConnectStopsTheBusyIndicator()
{
    QVERIFY(startLinked());
    fixture->agent->setSilent(true);
    QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
    auto *loading = widget<Loading>("progressBar");
    QVERIFY(loading->isRunning());
    fixture->agent->dropConnections();
    QTRY_VERIFY(!widget<QPushButton>("buttonConnect")->isEnabled());
    QVERIFY(!loading->isRunning());
    QVERIFY(trayShows(window()->iconNotConnected));
}

void TestCorvane::lastProfileIsWrittenOnlyWhenItChanges()
{
    QVERIFY(startLinked(twoProfiles(), { { QStringLiteral("lastProfile"), home } }));
    const QString file = fixture->env.configPath(QStringLiteral("config.json"));
    QCOMPARE(widget<QComboBox>("comboBoxHost")->currentText(), home);

    widget<QComboBox>("comboBoxHost")->setCurrentText(office);
    QVERIFY(connectTunnel());
    QCOMPARE(configManager->config.value(QStringLiteral("lastProfile")).toString(), office);
    QVERIFY(readFile(file).contains(office.toUtf8()));

    QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QTRY_VERIFY(!window()->vpnUp);
    QVERIFY(QFile::remove(file));
    QVERIFY(connectTunnel());
    QVERIFY2(!QFile::exists(file), "an unchanged last profile must not rewrite the file");
}

void TestCorvane::statusPollSkippedWhileDtlsIsOff_data()
{
    QTest::addColumn<bool>("noDtls");
    QTest::addColumn<int>("polled");
    QTest::newRow("DTLS allowed: polled") << false << 1;
    QTest::newRow("DTLS switched off: skipped") << true << 0;
}

void TestCorvane::statusPollSkippedWhileDtlsIsOff()
{
    QFETCH(bool, noDtls);
    QFETCH(int, polled);
    QVERIFY(startLinked(twoProfiles(), { { QStringLiteral("no_dtls"), noDtls } }));
    QVERIFY(connectTunnel());
    QVERIFY(window()->statusTimer.isActive());
    QCOMPARE(window()->statusTimer.interval(), 60000);
    const int before = fixture->requests(QStringLiteral("status")).size();
    QVERIFY(QMetaObject::invokeMethod(&window()->statusTimer, "timeout", Qt::DirectConnection));
    QTest::qWait(200);
    QCOMPARE(fixture->requests(QStringLiteral("status")).size(), before + polled);
}

void TestCorvane::quitWithATunnelUpDisconnects()
{
    QVERIFY(startLinked());
    QVERIFY(connectTunnel());
    window()->onAboutToQuit();
    QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 1));
}

void TestCorvane::autoLoginConnectsOnlyTheLastProfile_data()
{
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("lastProfile");
    QTest::addColumn<bool>("connects");
    QTest::newRow("on, last profile stored") << true << QStringLiteral("ctl-auto") << true;
    QTest::newRow("off") << false << QStringLiteral("ctl-auto") << false;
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
    KeyChainClass keyChain;
    QSignalSpy stored(&keyChain, &KeyChainClass::keyStored);
    keyChain.writeKey(name, QStringLiteral("from-the-keyring"));
    QTRY_COMPARE(stored.size(), 1);

    QJsonObject profiles { { name, profile(QStringLiteral("vpn.auto.example")) },
        { QStringLiteral("ctl-other"), profile(QStringLiteral("other")) } };
    QVERIFY(startLinked(profiles,
        { { QStringLiteral("autoLogin"), autoLogin },
            { QStringLiteral("lastProfile"), lastProfile } }));
    if (connects) {
        QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
        const ReceivedRequest request = fixture->requests(QStringLiteral("connect")).first();
        QCOMPARE(request.params.value(QStringLiteral("password")).toString(),
            QStringLiteral("from-the-keyring"));
        QCOMPARE(request.params.value(QStringLiteral("host")).toString(),
            QStringLiteral("vpn.auto.example"));
    } else {
        QTest::qWait(1000);
        QVERIFY(fixture->requests(QStringLiteral("connect")).isEmpty());
    }
}

QTEST_MAIN(TestCorvane)
#include "test_corvane.moc"
