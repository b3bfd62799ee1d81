// The built program, hidden in the tray of a private X server, tells the desktop's notification
// service that its tunnel dropped and came back.

#include "endtoendsuite.h"
#include "fakenotificationservice.h"
#include "testenvironment.h"

#include <QJsonObject>
#include <QtTest>

namespace {

using Desktop = EndToEndFixture::Desktop;

// The ü takes the name beyond ASCII on its way through the keyring, the profiles and the
// notification text, so the summary comparisons also cover its encoding.
const QString profileName = QStringLiteral("Büro notifications");

} // namespace

class TestE2eNotifications : public EndToEndSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lostTunnelIsToldWhileInTheTray();
};

void TestE2eNotifications::initTestCase()
{
    const QString missing = EndToEndFixture::missingTools(Desktop::XWithNotificationArea);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    REQUIRE_SECRET_SERVICE();
}

void TestE2eNotifications::lostTunnelIsToldWhileInTheTray()
{
    FakeNotificationService service;
    // Running before the client starts, so that no call can be missed and the count of zero below
    // has meaning.
    QVERIFY(service.start());
    QVERIFY2(e2e->start(Desktop::XWithNotificationArea) && e2e->startAgent(), e2e->reason());
    const QJsonObject profiles { { profileName,
        QJsonObject { { QStringLiteral("group"), QStringLiteral("staff") },
            { QStringLiteral("host"), QStringLiteral("vpn.example.org") },
            { QStringLiteral("username"), QStringLiteral("notify-user") } } } };
    QVERIFY2(e2e->storeInKeyring(profileName, QStringLiteral("pw-notify"), QString())
            && e2e->writeProfiles(profiles) && e2e->startClient() && e2e->waitForStartUp(),
        e2e->reason());

    // The one-time password field has the focus; Return connects, and minimise on connect (on
    // by default) puts the window into the tray.
    QVERIFY2(e2e->focusWindow(EndToEndFixture::mainTitle)
            && e2e->typeAndPress(QStringLiteral("551100"), { QStringLiteral("Return") }),
        e2e->reason());
    // All three must hold at once: the window gone, an icon present (an id of 0 means none) and a
    // status request seen by the agent, which marks the tunnel as up.
    QVERIFY2(e2e->waitFor(
                 [&] {
                     return !e2e->mainWindowShown() && e2e->trayIcon().id != 0
                         && e2e->agent().methods().contains(QStringLiteral("status"));
                 },
                 QStringLiteral("the window in the tray")),
        e2e->reason());
    // Nothing is told before the loss, so entries 0 and 1 below can only stem from it.
    QCOMPARE(service.calls().size(), 0);

    QVERIFY2(e2e->agent().commandSucceeds(QStringLiteral("lost gateway stopped answering")),
        qPrintable(e2e->agent().describe()));
    bool shownMeanwhile = false;
    QVERIFY2(e2e->waitFor(
                 [&] {
                     // Sampled at each poll and kept once true, so a window that showed and hid
                     // again before the second notification can still be caught; one check after
                     // the wait would miss it.
                     shownMeanwhile = shownMeanwhile || e2e->mainWindowShown();
                     // At least two ends the wait even if too many arrive; the exact count is
                     // compared afterwards.
                     return service.calls().size() >= 2;
                 },
                 QStringLiteral("the notifications of the lost tunnel")),
        e2e->reason());
    QVERIFY2(!shownMeanwhile, "the window came out of the tray");
    QVERIFY(e2e->trayIcon().id != 0);

    const QList<FakeNotificationService::Call> calls = service.calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).method, QStringLiteral("Notify"));
    QCOMPARE(calls.at(0).summary,
        QStringLiteral("VPN connection lost — reconnecting to ") + profileName);
    // Zero asks for a new notification. The second call passes the id given to the first, so the
    // news of the restored tunnel takes the place of the loss instead of piling up beside it.
    QCOMPARE(calls.at(0).replacesId, quint32(0));
    QCOMPARE(calls.at(1).summary, QStringLiteral("VPN connection restored: ") + profileName);
    QCOMPARE(calls.at(1).replacesId, calls.at(0).id);
    QCOMPARE(calls.at(1).appIcon, QStringLiteral("org.corvane.SecureClient"));
    QCOMPARE(e2e->agent().requests(QStringLiteral("reconnect")).size(), 1);
    // The client goes before the service it tells.
    e2e.reset();
}

QTEST_MAIN(TestE2eNotifications)
#include "test_e2e_notifications.moc"
