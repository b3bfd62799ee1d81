#include "loading.h"

#include "timingband.h"
#include "timings.h"
#include "waits.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QtTest>

#include <cmath>

namespace {

constexpr int DotCount = 12;
constexpr double LargestRadius = 2.5;
constexpr double RadiusStep = 4.0 / 11.0 * 0.5;
const QColor DotColor(49, 177, 190);

// Radius of the dot that is `behind` positions counter-clockwise of the head.
double radiusBehindHead(int behind)
{
    return LargestRadius - behind * RadiusStep;
}

// Where position i of a ring centred at (half, half) lies: three o'clock first, then clockwise.
QPointF expectedCentre(double half, double ringRadius, int i)
{
    const double angle = 30.0 * i * M_PI / 180.0;
    return { half + ringRadius * std::cos(angle), half + ringRadius * std::sin(angle) };
}

// One frame of the indicator's own painting, on transparency and without a window background,
// so every coloured pixel is a dot.
QImage renderFrame(Loading &loading)
{
    QImage image(loading.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    loading.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

double coverage(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) / 255.0;
}

bool nearCentre(int x, int y, const QPointF &centre)
{
    return std::abs(x + 0.5 - centre.x()) < 4.0 && std::abs(y + 0.5 - centre.y()) < 4.0;
}

// The painted area around one expected dot position, and its centre of mass.
struct Blot
{
    double area = 0;
    QPointF centroid;
};

Blot measure(const QImage &image, const QPointF &centre)
{
    Blot blot;
    double sx = 0;
    double sy = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!nearCentre(x, y, centre))
                continue;
            const double c = coverage(image, x, y);
            blot.area += c;
            sx += c * (x + 0.5);
            sy += c * (y + 0.5);
        }
    }
    if (blot.area > 0)
        blot.centroid = QPointF(sx / blot.area, sy / blot.area);
    return blot;
}

// The area a dot of the given radius covers: a filled disc with a one-pixel outline in the same
// colour, antialiased, at an arbitrary subpixel position.
double referenceArea(double radius)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(DotColor);
    painter.setBrush(DotColor);
    painter.drawEllipse(QPointF(8.3, 7.6), radius, radius);
    painter.end();
    return measure(image, QPointF(8.3, 7.6)).area;
}

// Which of the twelve radii a painted dot has, judged by the area it covers: the one whose
// reference dot covers the nearest area. Neighbouring radii differ by over 10% in area, more than
// the subpixel position changes it.
int closestRadiusSlot(double area)
{
    int closest = -1;
    double smallestDifference = 0;
    for (int slot = 0; slot < DotCount; ++slot) {
        const double difference = std::abs(referenceArea(radiusBehindHead(slot)) - area);
        if (closest < 0 || difference < smallestDifference) {
            closest = slot;
            smallestDifference = difference;
        }
    }
    return closest;
}

double areaAwayFrom(const QImage &image, const QList<QPointF> &centres)
{
    double area = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool nearDot = std::any_of(centres.begin(), centres.end(),
                [&](const QPointF &c) { return nearCentre(x, y, c); });
            if (!nearDot)
                area += coverage(image, x, y);
        }
    }
    return area;
}

bool isBlank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// Whether the window, as last painted, shows any pixel in the dot colour.
bool showsDots(Loading &loading)
{
    const QImage shown = loading.screen()->grabWindow(loading.winId()).toImage();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixelColor(x, y) == DotColor)
                return true;
    return false;
}

// Counts the paint events the indicator receives and when they come.
class PaintWatcher : public QObject
{
public:
    explicit PaintWatcher(QWidget *widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
        clock.start();
    }

    int count = 0;
    QList<qint64> times;
    QElapsedTimer clock;

    void reset()
    {
        count = 0;
        times.clear();
        clock.restart();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            times.append(clock.elapsed());
        }
        return false;
    }
};

} // namespace

class TestLoading : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void ringGeometry_data();
    void ringGeometry();
    void headRunsClockwiseOneStepPerFrame();
    void idleDrawsNothing();
    void firstFrameWaitsForTheFirstTick();
    void refreshPaintsAtOnce();
    void stopWipesTheDotsAtOnce();
    void restartContinuesTheRotation();
    void startingTwiceKeepsOneTimer();
};

void TestLoading::ringGeometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("half");
    QTest::addColumn<double>("ringRadius");

    QTest::newRow("90x60 wider than high: ring at the left, centre (30,30)")
        << QSize(90, 60) << 30.0 << 26.5;
    QTest::newRow("60x90 higher than wide: ring at the top") << QSize(60, 90) << 30.0 << 26.5;
    QTest::newRow("40x120 narrow and tall") << QSize(40, 120) << 20.0 << 16.5;
    QTest::newRow("200x200 square: ring fills it") << QSize(200, 200) << 100.0 << 96.5;
    QTest::newRow("71x71 odd side: centre on a half pixel") << QSize(71, 71) << 35.5 << 32.0;
}

void TestLoading::ringGeometry()
{
    QFETCH(QSize, size);
    QFETCH(double, half);
    QFETCH(double, ringRadius);

    Loading loading;
    loading.resize(size);
    loading.start();
    const QImage image = renderFrame(loading);

    QList<QPointF> centres;
    for (int i = 0; i < DotCount; ++i)
        centres.append(expectedCentre(half, ringRadius, i));

    for (int i = 0; i < DotCount; ++i) {
        // Frame 0: the head is at position 0, and position i is i steps ahead of it clockwise,
        // which is (12 - i) mod 12 steps behind it.
        const int behind = (DotCount - i) % DotCount;
        const Blot blot = measure(image, centres.at(i));
        QVERIFY2(closestRadiusSlot(blot.area) == behind,
            qPrintable(QStringLiteral("dot %1 covers %2 px, a dot of radius %3 about %4 px")
                           .arg(i)
                           .arg(blot.area)
                           .arg(radiusBehindHead(behind))
                           .arg(referenceArea(radiusBehindHead(behind)))));
        QVERIFY2(QLineF(blot.centroid, centres.at(i)).length() < 0.1,
            qPrintable(QStringLiteral("dot %1 centred at (%2,%3), expected (%4,%5)")
                           .arg(i)
                           .arg(blot.centroid.x())
                           .arg(blot.centroid.y())
                           .arg(centres.at(i).x())
                           .arg(centres.at(i).y())));
    }
    // Nothing is drawn anywhere else, so the ring is exactly where the dots are expected.
    QCOMPARE(areaAwayFrom(image, centres), 0.0);

    // The middle of the head is solid dot colour.
    const QPointF head = centres.first();
    QCOMPARE(image.pixelColor(int(head.x()), int(head.y())), DotColor);
}

void TestLoading::headRunsClockwiseOneStepPerFrame()
{
    Loading loading;
    loading.resize(90, 60);
    loading.start();

    // Past a full turn, to see the head come round to three o'clock again.
    for (int frame = 0; frame <= DotCount + 1; ++frame) {
        const QImage image = renderFrame(loading);
        int largest = -1;
        double largestArea = 0;
        for (int i = 0; i < DotCount; ++i) {
            const double area = measure(image, expectedCentre(30, 26.5, i)).area;
            if (area > largestArea) {
                largestArea = area;
                largest = i;
            }
        }
        QCOMPARE(largest, frame % DotCount);

        // The tail shrinks behind the head, counter-clockwise, and never vanishes.
        double previous = largestArea;
        for (int behind = 1; behind < DotCount; ++behind) {
            const int position = (frame - behind + DotCount) % DotCount;
            const double area = measure(image, expectedCentre(30, 26.5, position)).area;
            QVERIFY2(area < previous,
                qPrintable(QStringLiteral("frame %1, %2 behind the head").arg(frame).arg(behind)));
            QVERIFY(area > 1.5);
            previous = area;
        }
    }
}

void TestLoading::idleDrawsNothing()
{
    Loading loading;
    loading.resize(90, 60);
    loading.show();
    QVERIFY(QTest::qWaitForWindowExposed(&loading));
    loading.resize(120, 80);
    QVERIFY(isBlank(renderFrame(loading)));

    // stop() on an idle indicator repaints, and there is still nothing to see.
    PaintWatcher watcher(&loading);
    loading.stop();
    QCOMPARE(watcher.count, 1);
    QVERIFY(isBlank(renderFrame(loading)));

    // Idle paints do not advance the rotation: the first running frame still starts at three
    // o'clock.
    loading.resize(90, 60);
    loading.start();
    const QImage image = renderFrame(loading);
    QCOMPARE(image.pixelColor(56, 30), DotColor);
}

void TestLoading::firstFrameWaitsForTheFirstTick()
{
    Loading loading;
    loading.resize(90, 60);
    loading.show();
    QVERIFY(QTest::qWaitForWindowExposed(&loading));
    QCoreApplication::processEvents();

    PaintWatcher watcher(&loading);
    loading.start();
    QCOMPARE(watcher.count, 0);

    QTRY_VERIFY(watcher.count >= 1);
    // The first frame comes one frame interval after start(), not at once and not much later.
    QVERIFY_IN_BAND(Timings::BusyFrameInterval, watcher.times.first());
    loading.stop();
}

void TestLoading::refreshPaintsAtOnce()
{
    Loading loading;
    loading.resize(90, 60);
    loading.show();
    QVERIFY(QTest::qWaitForWindowExposed(&loading));
    loading.start();

    // One frame per call, painted before refresh() returns: ticks are never merged.
    PaintWatcher watcher(&loading);
    loading.refresh();
    QCOMPARE(watcher.count, 1);
    loading.refresh();
    QCOMPARE(watcher.count, 2);
    QVERIFY(showsDots(loading));
    loading.stop();
}

void TestLoading::stopWipesTheDotsAtOnce()
{
    Loading loading;
    loading.resize(90, 60);
    loading.show();
    QVERIFY(QTest::qWaitForWindowExposed(&loading));

    PaintWatcher watcher(&loading);
    loading.start();
    QTRY_VERIFY(watcher.count >= 2);

    QVERIFY(showsDots(loading));
    const int before = watcher.count;
    loading.stop();
    // Synchronous: the wiping paint happened inside stop(), not at some later tick.
    QCOMPARE(watcher.count, before + 1);
    // What the window shows right now, without giving the event loop a chance to paint again.
    QVERIFY(!showsDots(loading));
    QVERIFY(isBlank(renderFrame(loading)));
}

void TestLoading::restartContinuesTheRotation()
{
    Loading loading;
    QVERIFY(!loading.isRunning());
    loading.resize(90, 60);
    loading.start();
    QVERIFY(loading.isRunning());
    renderFrame(loading);
    renderFrame(loading);
    loading.stop();
    QVERIFY(!loading.isRunning());
    QVERIFY(isBlank(renderFrame(loading)));

    loading.start();
    QVERIFY(loading.isRunning());
    const QImage image = renderFrame(loading);
    // Two frames were drawn before the stop, so the head is now at position 2.
    const QPointF head = expectedCentre(30, 26.5, 2);
    QCOMPARE(image.pixelColor(int(head.x()), int(head.y())), DotColor);
    const double headArea = measure(image, head).area;
    for (int i = 0; i < DotCount; ++i) {
        if (i != 2)
            QVERIFY(measure(image, expectedCentre(30, 26.5, i)).area < headArea);
    }
}

void TestLoading::startingTwiceKeepsOneTimer()
{
    Loading loading;
    loading.resize(90, 60);
    loading.show();
    QVERIFY(QTest::qWaitForWindowExposed(&loading));
    QCoreApplication::processEvents();

    PaintWatcher watcher(&loading);
    loading.start();
    loading.start();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.count >= 8, Waits::StepMs);
    // Ticks of one timer are at least one interval apart (less 5% for early coarse timers), so
    // no more frames than that can have come by now; a second timer would double them.
    const qint64 elapsed = watcher.clock.elapsed();
    QVERIFY2(
        watcher.count <= elapsed / TimingBand::earliest(Timings::BusyFrameInterval).count() + 1,
        qPrintable(QStringLiteral("%1 frames in %2 ms").arg(watcher.count).arg(elapsed)));

    // One stop() silences it for good.
    loading.stop();
    watcher.reset();
    QTest::qWait(int(TimingBand::quietSpan(Timings::BusyFrameInterval).count()));
    QCOMPARE(watcher.count, 0);
}

QTEST_MAIN(TestLoading)
#include "test_loading.moc"
