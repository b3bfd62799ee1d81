#include "corvaneprobe.h"
#include "windowfixture.h"

#include "corvane.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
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
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    QObject context; // a call still queued when this returns dies with it
    QTimer::singleShot(0, &context, [&context, action] {
        action();
        // Queued behind whatever the action posted, so a quit it asked for is handled first.
        QMetaObject::invokeMethod(
            &context, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    });
    const int code = QCoreApplication::exec();
    return code == 0 && aboutToQuit.size() == 1;
}

} // namespace

// The tray icon, its menu, and the rules for closing, hiding and quitting. Offscreen there is no
// notification area, so where the window would hide into the tray it is minimised instead; the
// end-to-end suites show the tray's own case.
class TestTray : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fixture;
    Corvane *window() const { return fixture->window.get(); }
    bool startLinked(bool minimize)
    {
        return fixture->start(profiles(), { { QStringLiteral("minimize"), minimize } })
            && fixture->waitUntilLinked();
    }
    bool trayShows(const QIcon &icon) const
    {
        return CorvaneProbe::tray(window())->icon().cacheKey() == icon.cacheKey();
    }
    bool connectTunnel()
    {
        QTest::mouseClick(
            window()->findChild<QPushButton *>(QStringLiteral("buttonConnect")), Qt::LeftButton);
        return QTest::qWaitFor([this] { return CorvaneProbe::tunnelUp(window()); });
    }

private slots:
    void init() { fixture = std::make_unique<WindowFixture>(); }
    void cleanup()
    {
        QVERIFY2(!fixture->strangerConnected(), "another program connected to this test's agent");
        fixture.reset();
    }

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
    QVERIFY(startLinked(false));
    QStringList entries;
    for (QAction *action : CorvaneProbe::tray(window())->contextMenu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(entries,
        QStringList({ "Connect Gateway", "Disconnect Gateway", "-", "Show Panel", "-", "Quit" }));
    QVERIFY(!CorvaneProbe::tray(window())->isVisible());
}

void TestTray::iconTooltipAndEntriesFollowTheTunnel()
{
    QVERIFY(startLinked(false));
    Corvane *w = window();
    // Until the first tunnel change both entries are offered.
    QVERIFY(trayShows(CorvaneProbe::notConnectedIcon(w)));
    QVERIFY(CorvaneProbe::trayConnect(w)->isEnabled());
    QVERIFY(CorvaneProbe::trayDisconnect(w)->isEnabled());
    QVERIFY(CorvaneProbe::tray(w)->toolTip().isEmpty());

    fixture->agent->setSilent(true);
    CorvaneProbe::trayConnect(w)->trigger();
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
    QVERIFY(trayShows(CorvaneProbe::connectingIcon(w)));
    QVERIFY(CorvaneProbe::trayDisconnect(w)->isEnabled());

    fixture->agent->setSilent(false);
    fixture->agent->clearRequests();
    CorvaneProbe::trayConnect(w)->trigger();
    QTRY_VERIFY(CorvaneProbe::tunnelUp(w));
    QVERIFY(trayShows(CorvaneProbe::connectedIcon(w)));
    QVERIFY(!CorvaneProbe::trayConnect(w)->isEnabled());
    QVERIFY(CorvaneProbe::trayDisconnect(w)->isEnabled());
    QVERIFY(CorvaneProbe::tray(w)->toolTip().isEmpty()); // set only when minimising

    CorvaneProbe::trayDisconnect(w)->trigger();
    QTRY_VERIFY(!CorvaneProbe::tunnelUp(w));
    QVERIFY(trayShows(CorvaneProbe::notConnectedIcon(w)));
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
    QVERIFY(startLinked(minimize));
    QVERIFY(connectTunnel());
    QCOMPARE(window()->isMinimized(), minimize);
    QCOMPARE(CorvaneProbe::tray(window())->isVisible(), minimize);
    QCOMPARE(CorvaneProbe::tray(window())->toolTip(),
        minimize ? QStringLiteral("Connected to: vpn.office.example") : QString());
}

void TestTray::closingWithoutATunnelQuits()
{
    QVERIFY(startLinked(false));
    QVERIFY(quitsWhile([this] { window()->close(); }));
    QVERIFY(fixture->waitForEarlierRequests());
    QVERIFY(fixture->requests(QStringLiteral("disconnect")).isEmpty());
}

void TestTray::closingWithATunnelHidesAndKeepsRunning()
{
    QVERIFY(startLinked(false));
    QVERIFY(connectTunnel());
    QVERIFY(!CorvaneProbe::tray(window())->isVisible());
    QVERIFY(!quitsWhile([this] { window()->close(); }));
    QVERIFY(window()->isMinimized());
    QVERIFY(CorvaneProbe::tray(window())->isVisible());
    QVERIFY(CorvaneProbe::tunnelUp(window()));
}

void TestTray::quitWithATunnelHidesQuitsAndDisconnects()
{
    QVERIFY(startLinked(false));
    QVERIFY(connectTunnel());
    QVERIFY(quitsWhile([this] { CorvaneProbe::trayQuit(window())->trigger(); }));
    QVERIFY(window()->isHidden());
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
    QVERIFY(startLinked(true));
    QVERIFY(connectTunnel());
    QVERIFY(window()->isMinimized());
    emit CorvaneProbe::tray(window())->activated(reason);
    QCOMPARE(!window()->isMinimized(), shown);

    CorvaneProbe::trayShowPanel(window())->trigger();
    QVERIFY(!window()->isMinimized());
}

void TestTray::connectGatewaySendsWhatTheButtonSends()
{
    QVERIFY(startLinked(true));
    auto *otp = window()->findChild<QLineEdit *>(QStringLiteral("lineEditOTP"));
    otp->setText(QStringLiteral("314"));
    QVERIFY(connectTunnel());
    QVERIFY(window()->isMinimized());
    CorvaneProbe::trayDisconnect(window())->trigger();
    QTRY_VERIFY(!CorvaneProbe::tunnelUp(window()));

    otp->setText(QStringLiteral("314"));
    CorvaneProbe::trayConnect(window())->trigger();
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 2));
    const QList<ReceivedRequest> connects = fixture->requests(QStringLiteral("connect"));
    QCOMPARE(connects.at(1).params, connects.at(0).params);
    QCOMPARE(connects.at(1).id, connects.at(0).id);
}

CORVANE_WINDOW_TEST_MAIN(TestTray)
#include "test_tray.moc"
