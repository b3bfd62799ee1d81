#include "ownedprocess.h"

#include <QProcessEnvironment>
#include <QTest>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A start under Wine, its lock and its pipe take a few seconds; a handover about half a second.
constexpr auto StartsUnderWine = 30s;

int ms(std::chrono::milliseconds duration)
{
    return int(duration.count());
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace

// The single instance on Windows: the first start listens on a named pipe, a second start hands
// over to it through the pipe and ends, and the first hears every start.
class TestSingleInstanceWin : public QObject
{
    Q_OBJECT

private slots:
    void aSecondStartHandsOverThroughTheNamedPipe();
};

void TestSingleInstanceWin::aSecondStartHandsOverThroughTheNamedPipe()
{
    OwnedProcess first;
    QVERIFY(first.start(QStringLiteral(SINGLE_INSTANCE_HELPER), {}, offscreen()));
    QTRY_VERIFY2_WITH_TIMEOUT(first.countLinesStartingWith("primary") == 1,
        qPrintable(first.describe()), ms(StartsUnderWine));

    for (int start = 1; start <= 2; ++start) {
        OwnedProcess second;
        QVERIFY(second.start(QStringLiteral(SINGLE_INSTANCE_HELPER), {}, offscreen()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            second.hasFinished(), qPrintable(second.describe()), ms(StartsUnderWine));
        QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
        QCOMPARE(second.countLinesStartingWith("primary"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            first.countLinesStartingWith("instanceStarted"), start, ms(StartsUnderWine));
    }
    QVERIFY2(first.isRunning(), qPrintable(first.describe()));
}

QTEST_GUILESS_MAIN(TestSingleInstanceWin)
#include "test_singleinstance_win.moc"
