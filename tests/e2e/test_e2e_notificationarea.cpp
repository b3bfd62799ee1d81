// Where the window goes when the program puts it out of sight with a tunnel up, on a desktop with
// a notification area and on one without: into the tray there, to the taskbar here, and never
// beyond reach. The built program runs under Xvfb against the simulated agent.

#include "endtoendsuite.h"
#include "iconichint.h"
#include "testenvironment.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

using Desktop = EndToEndFixture::Desktop;

const QString profileName = QStringLiteral("Tray-less office");

} // namespace

class TestE2eNotificationArea : public EndToEndSuite
{
    Q_OBJECT

private slots:
    void initTestCase();

    void outOfSightButWithinReach_data();
    void outOfSightButWithinReach();

private:
    bool startClient(bool minimizeOnConnect);
};

void TestE2eNotificationArea::initTestCase()
{
    const QString missing = EndToEndFixture::missingTools(Desktop::XWithNotificationArea);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    REQUIRE_SECRET_SERVICE();
}

bool TestE2eNotificationArea::startClient(bool minimizeOnConnect)
{
    const QJsonObject profiles { { profileName,
        QJsonObject { { QStringLiteral("host"), QStringLiteral("vpn.example.org") },
            { QStringLiteral("username"), QStringLiteral("bob") } } } };
    return e2e->storeInKeyring(profileName, QStringLiteral("pw"), QStringLiteral("secret"))
        && e2e->writeProfiles(profiles)
        && e2e->writeSettings({ { QStringLiteral("minimize"), minimizeOnConnect } })
        && e2e->startClient() && e2e->waitForStartUp();
}

void TestE2eNotificationArea::outOfSightButWithinReach_data()
{
    QTest::addColumn<bool>("notificationArea");
    QTest::addColumn<bool>("minimizeOnConnect");
    QTest::newRow("tray, minimise on connect") << true << true;
    QTest::newRow("tray, closed with the tunnel up") << true << false;
    QTest::newRow("no tray, minimise on connect") << false << true;
    QTest::newRow("no tray, closed with the tunnel up") << false << false;
}

void TestE2eNotificationArea::outOfSightButWithinReach()
{
    QFETCH(bool, notificationArea);
    QFETCH(bool, minimizeOnConnect);

    QVERIFY2(e2e->start(notificationArea ? Desktop::XWithNotificationArea : Desktop::X)
            && e2e->startAgent() && startClient(minimizeOnConnect),
        e2e->reason());

    // No window manager runs here to act on a minimise; the window's hints show the request.
    IconicHint iconic;
    QVERIFY(iconic.open(e2e->desktop().displayName()));
    const unsigned long window = e2e->desktop().x().viewableTopLevel(EndToEndFixture::mainTitle).id;

    QVERIFY2(e2e->focusWindow(EndToEndFixture::mainTitle)
            && e2e->typeAndPress(QStringLiteral("5150"), { QStringLiteral("Return") }),
        e2e->reason());
    QVERIFY2(
        e2e->waitFor([this] { return !e2e->agent().requests(QStringLiteral("status")).isEmpty(); },
            QStringLiteral("the tunnel to come up")),
        e2e->reason());
    if (!minimizeOnConnect) {
        QVERIFY(e2e->mainWindowShown());
        e2e->desktop().x().requestClose(window);
    }

    if (notificationArea) {
        QVERIFY2(e2e->waitFor([this] { return !e2e->mainWindowShown() && e2e->trayIcon().id != 0; },
                     QStringLiteral("the window in the tray")),
            e2e->reason());
        QVERIFY(!iconic.isRequestedFor(window));
        // A click on the icon brings it back.
        QVERIFY2(e2e->desktop().moveMouseTo(e2e->trayIcon().geometry.center())
                && e2e->desktop().click(1),
            qPrintable(e2e->desktop().errorString()));
    } else {
        QVERIFY2(e2e->waitFor([&] { return iconic.isRequestedFor(window); },
                     QStringLiteral("the request to minimise the window")),
            e2e->reason());
        // Never withdrawn: the window manager keeps it in the taskbar, where a click restores it.
        QVERIFY(e2e->mainWindowShown());
    }
    QVERIFY2(
        e2e->waitFor([this] { return e2e->mainWindowShown(); }, QStringLiteral("the window back")),
        e2e->reason());
    QVERIFY2(e2e->client().isRunning(), qPrintable(e2e->client().describe()));
    QVERIFY(e2e->agent().requests(QStringLiteral("disconnect")).isEmpty());
}

QTEST_MAIN(TestE2eNotificationArea)
#include "test_e2e_notificationarea.moc"
