#include "windowfixture.h"

#include "corvane.h"
#include "logview.h"
#include "textbrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

#include <functional>

namespace {

// Runs `inside` once the modal viewer is up, then closes the viewer. `exec` blocks, so this has to
// be armed before the click that opens it.
void whileViewerOpen(const std::function<void(TextBrowser *)> &inside)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inside] {
        auto *viewer = qobject_cast<TextBrowser *>(QApplication::activeModalWidget());
        if (!viewer)
            return;
        poll->stop();
        poll->deleteLater();
        inside(viewer);
        viewer->reject();
    });
    poll->start();
}

bool appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

bool atEnd(LogView *browser)
{
    const QScrollBar *bar = browser->verticalScrollBar();
    return bar->value() == bar->maximum();
}

bool lastLineInView(LogView *browser)
{
    const QRect last = browser->lineRect(browser->lineCount() - 1);
    return browser->viewport()->rect().contains(last.center());
}

} // namespace

// The two viewers of the About tab: the agent's live log and the security notice.
class TestTextViewer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fixture;
    QString logPath() const { return fixture->env.tempPath(QStringLiteral("morvix.log")); }
    QPushButton *button(const char *name) const
    {
        return fixture->window->findChild<QPushButton *>(QLatin1String(name));
    }

private slots:
    void init()
    {
        fixture = std::make_unique<WindowFixture>();
        QVERIFY(fixture->start({}, {}, false));
    }
    void cleanup() { fixture.reset(); }

    void missingLogShowsOnlyTheErrorBox();
    void emptyLogOpensAnEmptyViewer();
    void appendsShowTheWholeLogScrolledToTheEnd();
    void replacedOrRecreatedLogKeepsBeingFollowed();
    void securityTipsFollowTheSystemLocale_data();
    void securityTipsFollowTheSystemLocale();
};

void TestTextViewer::missingLogShowsOnlyTheErrorBox()
{
    QString text;
    QString title;
    closeNextMessageBox(&text, &title);
    QTest::mouseClick(button("buttonViewLog"), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Couldn't open log file"));
    QVERIFY(fixture->window->findChildren<TextBrowser *>().isEmpty());
}

void TestTextViewer::emptyLogOpensAnEmptyViewer()
{
    QVERIFY(writeFile(logPath(), QByteArray()));
    QString title;
    QString shown = QStringLiteral("not opened");
    whileViewerOpen([&](TextBrowser *viewer) {
        title = viewer->windowTitle();
        shown = viewer->logView()->toPlainText();
    });
    QTest::mouseClick(button("buttonViewLog"), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Log Viewer"));
    QCOMPARE(shown, QString());
    QVERIFY(fixture->window->findChildren<TextBrowser *>().isEmpty());
}

void TestTextViewer::appendsShowTheWholeLogScrolledToTheEnd()
{
    QByteArray content;
    for (int i = 0; i < 300; ++i)
        content += "line " + QByteArray::number(i) + " of the agent's log\r\n";
    QVERIFY(writeFile(logPath(), content));

    whileViewerOpen([&](TextBrowser *viewer) {
        LogView *browser = viewer->logView();
        QVERIFY(lastLineInView(browser));
        QVERIFY(browser->toPlainText().startsWith(QStringLiteral("line 0 of the agent's log\n")));

        browser->verticalScrollBar()->setValue(0); // the user scrolls up to read
        QVERIFY(appendTo(logPath(), "tunnel up\r\n"));
        QTRY_VERIFY(browser->toPlainText().endsWith(QStringLiteral("tunnel up\n")));
        QVERIFY(browser->toPlainText().startsWith(QStringLiteral("line 0")));
        QVERIFY(atEnd(browser));
        QVERIFY(lastLineInView(browser));
        QVERIFY(browser->verticalScrollBar()->maximum() > 0);
    });
    QTest::mouseClick(button("buttonViewLog"), Qt::LeftButton);
}

void TestTextViewer::replacedOrRecreatedLogKeepsBeingFollowed()
{
    QVERIFY(writeFile(logPath(), "first log\n"));
    whileViewerOpen([&](TextBrowser *viewer) {
        LogView *browser = viewer->logView();
        QCOMPARE(browser->toPlainText(), QStringLiteral("first log\n"));

        // Rotation: a new file is moved over the old one.
        const QString fresh = logPath() + QStringLiteral(".new");
        QVERIFY(writeFile(fresh, "rotated log\n"));
        QVERIFY(QDir().rename(fresh, logPath())
            || (QFile::remove(logPath()) && QFile::rename(fresh, logPath())));
        QTRY_COMPARE(browser->toPlainText(), QStringLiteral("rotated log\n"));
        QVERIFY(appendTo(logPath(), "after rotation\n"));
        QTRY_COMPARE(browser->toPlainText(), QStringLiteral("rotated log\nafter rotation\n"));

        // Removal and a later re-creation by the agent.
        QVERIFY(QFile::remove(logPath()));
        QTest::qWait(100);
        QVERIFY(writeFile(logPath(), "recreated log\n"));
        QTRY_COMPARE(browser->toPlainText(), QStringLiteral("recreated log\n"));
        QVERIFY(appendTo(logPath(), "still followed\n"));
        QTRY_COMPARE(browser->toPlainText(), QStringLiteral("recreated log\nstill followed\n"));
    });
    QTest::mouseClick(button("buttonViewLog"), Qt::LeftButton);
}

void TestTextViewer::securityTipsFollowTheSystemLocale_data()
{
    // The suite runs once per system language (see CMakeLists.txt); the "local" setting must
    // make no difference to which notice is shown.
    QTest::addColumn<bool>("local");
    QTest::newRow("interface translation on") << true;
    QTest::newRow("interface translation off") << false;
}

void TestTextViewer::securityTipsFollowTheSystemLocale()
{
    QFETCH(bool, local);
    fixture.reset();
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->start({}, { { QStringLiteral("local"), local } }, false));

    const bool chineseSystem = qEnvironmentVariable("LANG").startsWith(QLatin1String("zh_CN"));
    QString title;
    QString shown;
    QString html;
    whileViewerOpen([&](TextBrowser *viewer) {
        title = viewer->windowTitle();
        shown = viewer->browser()->toPlainText();
        html = viewer->browser()->toHtml();
    });
    QTest::mouseClick(button("buttonSecurityTips"), Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Security Tips"));
    if (chineseSystem) {
        QVERIFY2(shown.startsWith(QStringLiteral("安全提醒")), qPrintable(shown));
        // Both links of the Chinese notice are drawn underlined.
        QCOMPARE(html.count(QStringLiteral("<a href=")), 2);
        QVERIFY(html.contains(QStringLiteral("text-decoration: underline")));
    } else {
        QVERIFY2(shown.startsWith(QStringLiteral("Security\n")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("Keychain of the operating system")));
    }
}

QTEST_MAIN(TestTextViewer)
#include "test_textviewer.moc"
