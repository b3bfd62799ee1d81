// The built program, hidden in the tray of a private X server, tells the desktop's notification
// service that its tunnel dropped and came back.

#include "clientsandbox.h"
#include "endtoend.h"
#include "fakenotificationservice.h"
#include "keyring.h"
#include "morvixsimprocess.h"
#include "testenvironment.h"
#include "virtualdesktop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using EndToEnd::mainTitle;
using EndToEnd::startupTimeoutMs;
using EndToEnd::trayTitle;

const QString profileName = QStringLiteral("Büro notifications");

} // namespace

class TestE2eNotifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lostTunnelIsToldWhileInTheTray();

private:
    bool mainWindowShown() { return desktop->x().hasViewableTopLevel(mainTitle); }
    bool trayIconShown() { return desktop->x().viewableEmbedded(trayTitle).id != 0; }

    QString why;
    QTemporaryDir scratch;
    std::unique_ptr<VirtualDesktop> desktop;
    std::unique_ptr<MorvixSimProcess> agent;
    std::unique_ptr<ClientSandbox> client;
    // Waits for what the client does; on a timeout, why says what did not come.
    const EndToEndWait waitFor { client, agent, why };
};

void TestE2eNotifications::initTestCase()
{
    const QString missing = VirtualDesktop::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    REQUIRE_SECRET_SERVICE();
    QVERIFY(scratch.isValid());
}

void TestE2eNotifications::lostTunnelIsToldWhileInTheTray()
{
    FakeNotificationService service;
    QVERIFY(service.start());
    desktop = std::make_unique<VirtualDesktop>();
    QVERIFY2(
        desktop->start() && desktop->startNotificationArea(), qPrintable(desktop->errorString()));
    agent = std::make_unique<MorvixSimProcess>(scratch.filePath(QStringLiteral("agent.jsonl")));
    QVERIFY2(agent->startAsAgent(), qPrintable(agent->errorString()));

    QVERIFY(Keyring::store(profileName, QStringLiteral("pw-notify")));
    client = std::make_unique<ClientSandbox>(desktop->displayName());
    const QJsonObject profiles { { profileName,
        QJsonObject { { QStringLiteral("group"), QStringLiteral("staff") },
            { QStringLiteral("host"), QStringLiteral("vpn.example.org") },
            { QStringLiteral("username"), QStringLiteral("notify-user") } } } };
    QVERIFY(client->isValid() && client->writeProfileFile(QJsonDocument(profiles).toJson()));
    QVERIFY2(client->start(), qPrintable(client->first().describe()));
    QVERIFY2(waitFor([this] { return mainWindowShown() && !agent->methods().isEmpty(); },
                 QStringLiteral("the main window and its link"), startupTimeoutMs),
        qPrintable(why));

    // The one-time password field has the focus; Return connects, and minimise on connect (on
    // by default) puts the window into the tray.
    desktop->x().focus(desktop->x().viewableTopLevel(mainTitle).id);
    QVERIFY2(desktop->typeText(QStringLiteral("551100"))
            && desktop->pressKeys({ QStringLiteral("Return") }),
        qPrintable(desktop->errorString()));
    QVERIFY2(waitFor(
                 [this] {
                     return !mainWindowShown() && trayIconShown()
                         && agent->methods().contains(QStringLiteral("status"));
                 },
                 QStringLiteral("the window in the tray")),
        qPrintable(why));
    QCOMPARE(service.calls().size(), 0);

    QVERIFY2(agent->commandSucceeds(QStringLiteral("lost gateway stopped answering")),
        qPrintable(agent->describe()));
    bool shownMeanwhile = false;
    QVERIFY2(waitFor(
                 [&] {
                     shownMeanwhile = shownMeanwhile || mainWindowShown();
                     return service.calls().size() >= 2;
                 },
                 QStringLiteral("the notifications of the lost tunnel")),
        qPrintable(why));
    QVERIFY2(!shownMeanwhile, "the window came out of the tray");
    QVERIFY(trayIconShown());

    const QList<FakeNotificationService::Call> calls = service.calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).method, QStringLiteral("Notify"));
    QCOMPARE(calls.at(0).summary,
        QStringLiteral("VPN connection lost — reconnecting to ") + profileName);
    QCOMPARE(calls.at(0).replacesId, quint32(0));
    QCOMPARE(calls.at(1).summary, QStringLiteral("VPN connection restored: ") + profileName);
    QCOMPARE(calls.at(1).replacesId, calls.at(0).id);
    QCOMPARE(calls.at(1).appIcon, QStringLiteral("org.corvane.SecureClient"));
    QCOMPARE(agent->requests(QStringLiteral("reconnect")).size(), 1);

    client.reset();
    agent.reset();
    desktop.reset();
}

QTEST_MAIN(TestE2eNotifications)
#include "test_e2e_notifications.moc"
