#include "windowfixture.h"

#include "corvane.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

// The tray pictures at 16 pixels and the 32 pixel copies that Qt picks up by name on dense screens.
class TestTrayPictures : public QObject
{
    Q_OBJECT

private slots:
    void largerCopyIsTheSamePicture_data();
    void largerCopyIsTheSamePicture();
    void aDenseScreenGetsTheLargerPicture();
};

void TestTrayPictures::largerCopyIsTheSamePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("not connected") << QStringLiteral("notconnected");
    QTest::newRow("connecting") << QStringLiteral("connecting");
    QTest::newRow("connected") << QStringLiteral("connected");
}

void TestTrayPictures::largerCopyIsTheSamePicture()
{
    QFETCH(QString, name);
    const QImage small(QStringLiteral(":/assets/%1.png").arg(name));
    const QImage large(QStringLiteral(":/assets/%1@2x.png").arg(name));
    QCOMPARE(small.size(), QSize(16, 16));
    QCOMPARE(large.size(), QSize(32, 32));
    QCOMPARE(large.format(), small.format()); // both 8-bit palette pictures

    // Reduced to 16 pixels, the copy matches the original up to the rounding of the two
    // reductions: no pixel further off than a soft edge can be.
    const QImage reduced = large.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                               .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage original = small.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb a = reduced.pixel(x, y);
            const QRgb b = original.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
        }
    }
    QVERIFY2(worst <= 96, qPrintable(QStringLiteral("a pixel differs by %1").arg(worst)));
}

void TestTrayPictures::aDenseScreenGetsTheLargerPicture()
{
    // The suite runs at a device-pixel ratio of 2, where a 16 pixel tray icon is drawn with 32
    // device pixels.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    WindowFixture fixture;
    const QJsonObject profiles { { QStringLiteral("pictures"),
        profile(QStringLiteral("vpn.example.org"), QStringLiteral("pw")) } };
    QVERIFY(fixture.start(profiles, { { QStringLiteral("minimize"), false } }));
    QVERIFY(fixture.waitUntilLinked());
    auto *tray = fixture.window->findChild<QSystemTrayIcon *>();
    QVERIFY(tray);
    QCOMPARE(tray->icon().pixmap(16).size(), QSize(32, 32));

    QTest::mouseClick(
        fixture.window->findChild<QPushButton *>(QStringLiteral("buttonConnect")), Qt::LeftButton);
    QVERIFY(fixture.waitForRequests(QStringLiteral("status"), 1));
    QCOMPARE(tray->icon().pixmap(16).size(), QSize(32, 32));
}

QTEST_MAIN(TestTrayPictures)
#include "test_traypictures.moc"
