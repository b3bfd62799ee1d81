#include "timings.h"

#include <QtTest>

#include <chrono>

// Pins every delay and interval of the window to its agreed value, so changing one is a
// deliberate decision that shows up here and not a side effect of some other edit.
class TestTimings : public QObject
{
    Q_OBJECT

private slots:
    void eachDelayHasItsAgreedValue_data();
    void eachDelayHasItsAgreedValue();
};

void TestTimings::eachDelayHasItsAgreedValue_data()
{
    QTest::addColumn<qint64>("actual");
    QTest::addColumn<qint64>("agreed");

    QTest::newRow("first show: tray, settings and agent link 50 ms after the window shows")
        << qint64(Timings::FirstShowDelay.count()) << qint64(50);
    QTest::newRow("auto-login 500 ms after the password is restored")
        << qint64(Timings::AutoLoginDelay.count()) << qint64(500);
    QTest::newRow("reconnect 1.5 s after a lost tunnel")
        << qint64(Timings::ReconnectDelay.count()) << qint64(1500);
    QTest::newRow("full connect 3 s after a failed reconnect")
        << qint64(Timings::FullConnectDelay.count()) << qint64(3000);
    QTest::newRow("status every 60 s while a tunnel is up")
        << qint64(Timings::StatusPollInterval.count()) << qint64(60000);
    QTest::newRow("statistics every second while the detail dialog is open")
        << qint64(Timings::StatPollInterval.count()) << qint64(1000);
    QTest::newRow("a busy indicator frame every 90 ms")
        << qint64(Timings::BusyFrameInterval.count()) << qint64(90);
}

void TestTimings::eachDelayHasItsAgreedValue()
{
    QFETCH(qint64, actual);
    QFETCH(qint64, agreed);
    QCOMPARE(actual, agreed);
}

QTEST_GUILESS_MAIN(TestTimings)
#include "test_timings.moc"
