// Where the window goes when the program puts it out of sight with a tunnel up, on a desktop with
// a notification area and on one without: into the tray there, to the taskbar here, and never
// beyond reach. The built program runs under Xvfb against the simulated agent.

#include "clientsandbox.h"
#include "endtoend.h"
#include "iconichint.h"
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

const QString profileName = QStringLiteral("Tray-less office");

} // namespace

class TestE2eNotificationArea : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void outOfSightButWithinReach_data();
    void outOfSightButWithinReach();

private:
    bool startClient(bool minimizeOnConnect);
    bool mainWindowShown() { return desktop->x().hasViewableTopLevel(mainTitle); }
    XDisplay::Window trayIcon() { return desktop->x().viewableEmbedded(trayTitle); }
    bool failWith(const QString &reason)
    {
        why = reason;
        return false;
    }

    QString why;
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<VirtualDesktop> desktop;
    std::unique_ptr<MorvixSimProcess> agent;
    std::unique_ptr<ClientSandbox> client;
    // Waits for what the client does; on a timeout, why says what did not come.
    const EndToEndWait waitFor { client, agent, why };
};

void TestE2eNotificationArea::initTestCase()
{
    const QString missing = VirtualDesktop::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    REQUIRE_SECRET_SERVICE();
}

void TestE2eNotificationArea::cleanup()
{
    if (QTest::currentTestFailed() && client)
        qInfo("client: %s", qPrintable(client->first().describe()));
    // The client goes first so it never sees its X server or its agent vanish under it.
    client.reset();
    agent.reset();
    desktop.reset();
    scratch.reset();
}

bool TestE2eNotificationArea::startClient(bool minimizeOnConnect)
{
    if (!Keyring::store(profileName, QStringLiteral("pw"))
        || !Keyring::store(Keyring::secretKey(profileName), QStringLiteral("secret")))
        return failWith(QStringLiteral("the keyring did not take the profile's entries"));
    client = std::make_unique<ClientSandbox>(desktop->displayName());
    const QJsonObject profiles { { profileName,
        QJsonObject { { QStringLiteral("host"), QStringLiteral("vpn.example.org") },
            { QStringLiteral("username"), QStringLiteral("bob") } } } };
    const QJsonObject settings { { QStringLiteral("minimize"), minimizeOnConnect } };
    if (!client->isValid() || !client->writeProfileFile(QJsonDocument(profiles).toJson())
        || !client->writeConfigFile(QJsonDocument(settings).toJson()))
        return failWith(QStringLiteral("cannot prepare the client's home"));
    if (!client->start())
        return failWith(QStringLiteral("corvane did not start: ") + client->first().describe());
    return waitFor(
        [this] {
            return mainWindowShown() && !agent->requests(QStringLiteral("config")).isEmpty();
        },
        QStringLiteral("the main window and its first \"config\""), startupTimeoutMs);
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

    scratch = std::make_unique<QTemporaryDir>();
    desktop = std::make_unique<VirtualDesktop>();
    QVERIFY2(desktop->start(), qPrintable(desktop->errorString()));
    if (notificationArea)
        QVERIFY2(desktop->startNotificationArea(), qPrintable(desktop->errorString()));
    agent = std::make_unique<MorvixSimProcess>(scratch->filePath(QStringLiteral("agent.jsonl")));
    QVERIFY2(agent->startAsAgent(), qPrintable(agent->errorString()));
    QVERIFY2(startClient(minimizeOnConnect), qPrintable(why));

    // No window manager runs here to act on a minimise; the window's hints show the request.
    IconicHint iconic;
    QVERIFY(iconic.open(desktop->displayName()));
    const unsigned long window = desktop->x().viewableTopLevel(mainTitle).id;

    desktop->x().focus(window);
    QVERIFY2(desktop->typeText(QStringLiteral("5150"))
            && desktop->pressKeys({ QStringLiteral("Return") }),
        qPrintable(desktop->errorString()));
    QVERIFY2(waitFor([this] { return !agent->requests(QStringLiteral("status")).isEmpty(); },
                 QStringLiteral("the tunnel to come up")),
        qPrintable(why));
    if (!minimizeOnConnect) {
        QVERIFY(mainWindowShown());
        desktop->x().requestClose(window);
    }

    if (notificationArea) {
        QVERIFY2(waitFor([this] { return !mainWindowShown() && trayIcon().id != 0; },
                     QStringLiteral("the window in the tray")),
            qPrintable(why));
        QVERIFY(!iconic.isRequestedFor(window));
        // A click on the icon brings it back.
        QVERIFY2(desktop->moveMouseTo(trayIcon().geometry.center()) && desktop->click(1),
            qPrintable(desktop->errorString()));
    } else {
        QVERIFY2(waitFor([&] { return iconic.isRequestedFor(window); },
                     QStringLiteral("the request to minimise the window")),
            qPrintable(why));
        // Never withdrawn: the window manager keeps it in the taskbar, where a click restores it.
        QVERIFY(mainWindowShown());
    }
    QVERIFY2(waitFor([this] { return mainWindowShown(); }, QStringLiteral("the window back")),
        qPrintable(why));
    QVERIFY2(client->first().isRunning(), qPrintable(client->first().describe()));
    QVERIFY(agent->requests(QStringLiteral("disconnect")).isEmpty());
}

QTEST_MAIN(TestE2eNotificationArea)
#include "test_e2e_notificationarea.moc"
