/*
 * Drives a main window through its tray icon and menu while a simulated agent records what the
 * window sends. Each test gets a fresh fixture from init(), starts it with the one profile from
 * profiles() and a "minimize" setting, acts through the CorvaneProbe accessors, then checks icon,
 * window state or recorded requests. Tests that may end the program wrap the action in
 * quitsWhile(), which runs the real event loop and reports whether a quit came out of it.
 */
#include "corvaneprobe.h"
#include "windowfixture.h"

#include "corvane.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

const QString office = QStringLiteral("tray-Office");

QJsonObject profiles()
{
    return { { office, profile(QStringLiteral("vpn.office.example"), QStringLiteral("pw")) } };
}

// Runs `action` inside the application's own event loop (quitting only means something while that
// loop runs) and tells whether the program asked to quit in response. The loop ends when the quit
// comes, or once the events the action caused have been handled.
bool quitsWhile(const std::function<void()> &action)
{
    // Has to exist before the loop starts, or the signal would go uncounted.
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    QObject context; // a call still queued when this returns dies with it
    // A zero timer fires only once exec() below is processing events, so the action runs inside
    // the loop.
    QTimer::singleShot(0, &context, [&context, action] {
        action();
        // Queued behind whatever the action posted, so a quit it asked for is handled first.
        QMetaObject::invokeMethod(
            &context, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    });
    // The exit code tells the two endings apart: a quit ends the loop with 0, the queued fallback
    // with 1.
    const int code = QCoreApplication::exec();
    return code == 0 && aboutToQuit.size() == 1;
}

QJsonObject minimizeOnConnect(bool on)
{
    return { { QStringLiteral("minimize"), on } };
}

} // namespace

// The tray icon, its menu, and the rules for closing, hiding and quitting. Offscreen there is no
// notification area, so where the window would hide into the tray it is minimised instead; the
// end-to-end suites show the tray's own case.
class TestTray : public QObject
{
    Q_OBJECT

private:
    // Rebuilt for each test function and each data row. The old one must be gone before the next
    // starts, because every fixture's agent listens on the same port.
    std::unique_ptr<WindowFixture> fixture;

private slots:
    void init() { fixture = std::make_unique<WindowFixture>(); }
    void cleanup() { fixture.reset(); }

    void menuHasTheFourEntries();
    void iconTooltipAndEntriesFollowTheTunnel();
    void minimizeOnConnectHidesIntoTheTray_data();
    void minimizeOnConnectHidesIntoTheTray();
    void closingWithoutATunnelQuits();
    void closingWithATunnelHidesAndKeepsRunning();
    void quitWithATunnelHidesQuitsAndDisconnects();
    void onlyAPlainClickBringsTheWindowBack_data();
    void onlyAPlainClickBringsTheWindowBack();
    void connectGatewaySendsWhatTheButtonSends();
};

void TestTray::menuHasTheFourEntries()
{
    QVERIFY(fixture->startLinked(profiles(), minimizeOnConnect(false)));
    QStringList entries;
    // Separators are written as "-", so the comparison covers grouping and order as well as the
    // labels.
    for (QAction *action : CorvaneProbe::tray(fixture->window.get())->contextMenu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(entries,
        QStringList({ "Connect Gateway", "Disconnect Gateway", "-", "Show Panel", "-", "Quit" }));
    QVERIFY(!CorvaneProbe::tray(fixture->window.get())->isVisible());
}

void TestTray::iconTooltipAndEntriesFollowTheTunnel()
{
    QVERIFY(fixture->startLinked(profiles(), minimizeOnConnect(false)));
    Corvane *w = fixture->window.get();
    // Until the first tunnel change both entries are offered.
    QVERIFY(fixture->trayShows(CorvaneProbe::notConnectedIcon(w)));
    QVERIFY(CorvaneProbe::trayConnect(w)->isEnabled());
    QVERIFY(CorvaneProbe::trayDisconnect(w)->isEnabled());
    QVERIFY(CorvaneProbe::tray(w)->toolTip().isEmpty());

    // A silent agent leaves the connect request unanswered, which holds the window in its
    // connecting state long enough to check the icon.
    fixture->agent->setSilent(true);
    CorvaneProbe::trayConnect(w)->trigger();
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
    QVERIFY(fixture->trayShows(CorvaneProbe::connectingIcon(w)));
    QVERIFY(CorvaneProbe::trayDisconnect(w)->isEnabled());

    fixture->agent->setSilent(false);
    // Drops the unanswered connect, so what is recorded from here on belongs to the second
    // attempt.
    fixture->agent->clearRequests();
    CorvaneProbe::trayConnect(w)->trigger();
    QTRY_VERIFY(fixture->tunnelUp());
    QVERIFY(fixture->trayShows(CorvaneProbe::connectedIcon(w)));
    QVERIFY(!CorvaneProbe::trayConnect(w)->isEnabled());
    QVERIFY(CorvaneProbe::trayDisconnect(w)->isEnabled());
    QVERIFY(CorvaneProbe::tray(w)->toolTip().isEmpty()); // set only when minimising

    CorvaneProbe::trayDisconnect(w)->trigger();
    QTRY_VERIFY(fixture->tunnelDown());
    QVERIFY(fixture->trayShows(CorvaneProbe::notConnectedIcon(w)));
    // After a disconnect just one entry is enabled, unlike at the start, where both were.
    QVERIFY(CorvaneProbe::trayConnect(w)->isEnabled());
    QVERIFY(!CorvaneProbe::trayDisconnect(w)->isEnabled());
    QVERIFY(CorvaneProbe::tray(w)->toolTip().isEmpty());
}

void TestTray::minimizeOnConnectHidesIntoTheTray_data()
{
    QTest::addColumn<bool>("minimize");
    QTest::newRow("minimise on") << true;
    QTest::newRow("minimise off") << false;
}

void TestTray::minimizeOnConnectHidesIntoTheTray()
{
    QFETCH(bool, minimize);
    QVERIFY(fixture->startLinked(profiles(), minimizeOnConnect(minimize)));
    QVERIFY(fixture->connectTunnel());
    // One flag decides all three results. With true the window is minimised, the icon visible and
    // the tooltip names the profile's host, not its key "tray-Office"; with false the window stays
    // up, the icon hidden and the tooltip empty.
    QCOMPARE(fixture->window->isMinimized(), minimize);
    QCOMPARE(CorvaneProbe::tray(fixture->window.get())->isVisible(), minimize);
    QCOMPARE(CorvaneProbe::tray(fixture->window.get())->toolTip(),
        minimize ? QStringLiteral("Connected to: vpn.office.example") : QString());
}

void TestTray::closingWithoutATunnelQuits()
{
    QVERIFY(fixture->startLinked(profiles(), minimizeOnConnect(false)));
    QVERIFY(quitsWhile([this] { fixture->window->close(); }));
    // Lets requests already on their way arrive first; without this an empty list could just mean
    // that a disconnect had not reached the agent yet.
    QVERIFY(fixture->waitForEarlierRequests());
    QVERIFY(fixture->requests(QStringLiteral("disconnect")).isEmpty());
}

void TestTray::closingWithATunnelHidesAndKeepsRunning()
{
    QVERIFY(fixture->startLinked(profiles(), minimizeOnConnect(false)));
    QVERIFY(fixture->connectTunnel());
    // Fixes the starting point, so the visible icon checked below is the result of closing and not
    // of connecting.
    QVERIFY(!CorvaneProbe::tray(fixture->window.get())->isVisible());
    // Here the loop must end through the fallback exit(1), which makes quitsWhile() return false.
    QVERIFY(!quitsWhile([this] { fixture->window->close(); }));
    QVERIFY(fixture->window->isMinimized());
    QVERIFY(CorvaneProbe::tray(fixture->window.get())->isVisible());
    QVERIFY(fixture->tunnelUp());
}

void TestTray::quitWithATunnelHidesQuitsAndDisconnects()
{
    QVERIFY(fixture->startLinked(profiles(), minimizeOnConnect(false)));
    QVERIFY(fixture->connectTunnel());
    QVERIFY(quitsWhile([this] { CorvaneProbe::trayQuit(fixture->window.get())->trigger(); }));
    QVERIFY(fixture->window->isHidden());
    // The loop of quitsWhile() has ended by now, but this wait processes events itself, so the
    // disconnect can still reach the agent.
    QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 1));
}

void TestTray::onlyAPlainClickBringsTheWindowBack_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("shown");
    QTest::newRow("single click") << QSystemTrayIcon::Trigger << true;
    QTest::newRow("right click opens only the menu") << QSystemTrayIcon::Context << false;
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << false;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << false;
}

void TestTray::onlyAPlainClickBringsTheWindowBack()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, shown);
    QVERIFY(fixture->startLinked(profiles(), minimizeOnConnect(true)));
    QVERIFY(fixture->connectTunnel());
    QVERIFY(fixture->window->isMinimized());
    // Emits the signal by hand, as offscreen there is no notification area to click in.
    emit CorvaneProbe::tray(fixture->window.get())->activated(reason);
    QCOMPARE(!fixture->window->isMinimized(), shown);

    // The menu entry must bring the window up whatever the click did. After a single click the
    // window is already up and has to stay so.
    CorvaneProbe::trayShowPanel(fixture->window.get())->trigger();
    QVERIFY(!fixture->window->isMinimized());
}

void TestTray::connectGatewaySendsWhatTheButtonSends()
{
    QVERIFY(fixture->startLinked(profiles(), minimizeOnConnect(true)));
    auto *otp = fixture->widget<QLineEdit>("lineEditOTP");
    // The first connect, at index 0 below, is the reference that the tray's request is compared
    // with.
    QVERIFY(fixture->connectTunnel(QStringLiteral("314")));
    QVERIFY(fixture->window->isMinimized());
    CorvaneProbe::trayDisconnect(fixture->window.get())->trigger();
    QTRY_VERIFY(fixture->tunnelDown());

    // Enters the same code again, so that both attempts start from equal input.
    otp->setText(QStringLiteral("314"));
    CorvaneProbe::trayConnect(fixture->window.get())->trigger();
    // Waits for two because the first connect is still in the agent's record, which is not cleared
    // in this test.
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 2));
    const QList<ReceivedRequest> connects = fixture->requests(QStringLiteral("connect"));
    QCOMPARE(connects.at(1).params, connects.at(0).params);
    QCOMPARE(connects.at(1).id, connects.at(0).id);
}

CORVANE_WINDOW_TEST_MAIN(TestTray)
#include "test_tray.moc"
