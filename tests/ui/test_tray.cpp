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

// Runs `action` inside the application's own event loop and tells whether the program asked to
// quit within the given time. Quitting only means something while that loop runs.
bool quitsWhile(const std::function<void()> &action, int withinMs = 1000)
{
    bool quit = true;
    QTimer::singleShot(0, qApp, action);
    QTimer deadline; // dies with this call, so it cannot end a later loop
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, qApp, [&quit] {
        quit = false;
        QCoreApplication::exit(1);
    });
    deadline.start(withinMs);
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    const int code = QCoreApplication::exec();
    return quit && code == 0 && aboutToQuit.size() == 1;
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
        return window()->trayIcon->icon().cacheKey() == icon.cacheKey();
    }
    bool connectTunnel()
    {
        QTest::mouseClick(
            window()->findChild<QPushButton *>(QStringLiteral("buttonConnect")), Qt::LeftButton);
        return QTest::qWaitFor([this] { return window()->vpnUp; });
    }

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
    QVERIFY(startLinked(false));
    QStringList entries;
    for (QAction *action : window()->trayIcon->contextMenu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(entries,
        QStringList({ "Connect Gateway", "Disconnect Gateway", "-", "Show Panel", "-", "Quit" }));
    QVERIFY(!window()->trayIcon->isVisible());
}

void TestTray::iconTooltipAndEntriesFollowTheTunnel()
{
    QVERIFY(startLinked(false));
    Corvane *w = window();
    // Until the first tunnel change both entries are offered.
    QVERIFY(trayShows(w->iconNotConnected));
    QVERIFY(w->actionConnect->isEnabled());
    QVERIFY(w->actionDisconnect->isEnabled());
    QVERIFY(w->trayIcon->toolTip().isEmpty());

    fixture->agent->setSilent(true);
    w->actionConnect->trigger();
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
    QVERIFY(trayShows(w->iconConnecting));
    QVERIFY(w->actionDisconnect->isEnabled());

    fixture->agent->setSilent(false);
    fixture->agent->clearRequests();
    w->actionConnect->trigger();
    QTRY_VERIFY(w->vpnUp);
    QVERIFY(trayShows(w->iconConnected));
    QVERIFY(!w->actionConnect->isEnabled());
    QVERIFY(w->actionDisconnect->isEnabled());
    QVERIFY(w->trayIcon->toolTip().isEmpty()); // set only when minimising

    w->actionDisconnect->trigger();
    QTRY_VERIFY(!w->vpnUp);
    QVERIFY(trayShows(w->iconNotConnected));
    QVERIFY(w->actionConnect->isEnabled());
    QVERIFY(!w->actionDisconnect->isEnabled());
    QVERIFY(w->trayIcon->toolTip().isEmpty());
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
    QCOMPARE(window()->trayIcon->isVisible(), minimize);
    QCOMPARE(window()->trayIcon->toolTip(),
        minimize ? QStringLiteral("Connected to: vpn.office.example") : QString());
}

void TestTray::closingWithoutATunnelQuits()
{
    QVERIFY(startLinked(false));
    QVERIFY(quitsWhile([this] { window()->close(); }));
    QTest::qWait(100);
    QVERIFY(fixture->requests(QStringLiteral("disconnect")).isEmpty());
}

void TestTray::closingWithATunnelHidesAndKeepsRunning()
{
    QVERIFY(startLinked(false));
    QVERIFY(connectTunnel());
    QVERIFY(!window()->trayIcon->isVisible());
    QVERIFY(!quitsWhile([this] { window()->close(); }));
    QVERIFY(window()->isMinimized());
    QVERIFY(window()->trayIcon->isVisible());
    QVERIFY(window()->vpnUp);
}

void TestTray::quitWithATunnelHidesQuitsAndDisconnects()
{
    QVERIFY(startLinked(false));
    QVERIFY(connectTunnel());
    QVERIFY(quitsWhile([this] { window()->actionQuit->trigger(); }));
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
    emit window()->trayIcon->activated(reason);
    QCOMPARE(!window()->isMinimized(), shown);

    window()->actionShowPanel->trigger();
    QVERIFY(!window()->isMinimized());
}

void TestTray::connectGatewaySendsWhatTheButtonSends()
{
    QVERIFY(startLinked(true));
    auto *otp = window()->findChild<QLineEdit *>(QStringLiteral("lineEditOTP"));
    otp->setText(QStringLiteral("314"));
    QVERIFY(connectTunnel());
    QVERIFY(window()->isMinimized());
    window()->actionDisconnect->trigger();
    QTRY_VERIFY(!window()->vpnUp);

    otp->setText(QStringLiteral("314"));
    window()->actionConnect->trigger();
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 2));
    const QList<ReceivedRequest> connects = fixture->requests(QStringLiteral("connect"));
    QCOMPARE(connects.at(1).params, connects.at(0).params);
    QCOMPARE(connects.at(1).id, connects.at(0).id);
}

QTEST_MAIN(TestTray)
#include "test_tray.moc"
