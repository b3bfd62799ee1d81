/*
 * Opens the viewers from the main window with simulated button clicks and checks what they show. A
 * click blocks while the modal viewer is open, so each test first sets up a ViewerVisit whose
 * timer finds the dialog, runs the test's callback in it and closes it. The callbacks store what
 * they see in locals, and the checks run after the click has returned. The helpers read text and
 * scroll position from whichever text view the dialog holds. Every test starts on a fresh window,
 * and the log file lives at logPath().
 */
#include "windowfixture.h"

#include "messageboxwatcher.h"

#include "corvane.h"
#include "directorynotice.h"
#include "logview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace {

// Does `inside` once the next modal viewer is up, then closes it. exec() blocks the click that
// opens the viewer, so the visit is armed before the click. It lives in the test function, so it
// can never fire inside a later test, and visited() tells whether a viewer opened at all.
class ViewerVisit final : public QObject
{
public:
    explicit ViewerVisit(std::function<void(QDialog *)> inside)
        : inside(std::move(inside))
    {
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, &ViewerVisit::look);
        poll.start();
    }

    bool visited() const { return done; }

private:
    void look()
    {
        auto *viewer = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Message boxes are dialogs too; they are passed over and polling goes on.
        if (!viewer || qobject_cast<QMessageBox *>(viewer))
            return;
        // Stopped before the callback, which may spin the event loop itself while it waits; a
        // further tick would enter look() again for the same viewer.
        poll.stop();
        done = true;
        inside(viewer);
        // Ends the dialog's event loop, which lets the blocked mouse click return.
        viewer->reject();
    }

    std::function<void(QDialog *)> inside;
    QTimer poll;
    bool done = false;
};

// The viewer's text area, whichever kind of text view shows it. A log replaces the notice's
// text browser, which stays behind hidden.
QAbstractScrollArea *textArea(QDialog *viewer)
{
    // The log view has to be looked up first, because findChild() also finds the hidden text
    // browser, which is a QTextEdit.
    if (auto *log = viewer->findChild<LogView *>())
        return log;
    if (auto *rich = viewer->findChild<QTextEdit *>())
        return rich;
    return viewer->findChild<QPlainTextEdit *>();
}

QString shownText(QDialog *viewer)
{
    QAbstractScrollArea *area = textArea(viewer);
    if (auto *log = qobject_cast<LogView *>(area))
        return log->toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(area))
        return rich->toPlainText();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(area))
        return plain->toPlainText();
    // Also reached when there is no text area, since qobject_cast of null gives null; the marker
    // then appears in the failed comparison.
    return QStringLiteral("<no text view>");
}

QScrollBar *scrollBar(QDialog *viewer)
{
    QAbstractScrollArea *area = textArea(viewer);
    return area ? area->verticalScrollBar() : nullptr;
}

// Also true for text too short to scroll, where value and maximum are both 0, so a test that needs
// real scrolling checks the maximum as well.
bool atEnd(QDialog *viewer)
{
    const QScrollBar *bar = scrollBar(viewer);
    return bar && bar->value() == bar->maximum();
}

// The last line of the text is drawn inside the visible part of the view.
bool lastLineInView(QDialog *viewer)
{
    QAbstractScrollArea *area = textArea(viewer);
    QRect cursor;
    if (auto *log = qobject_cast<LogView *>(area)) {
        cursor = log->lineRect(log->lineCount() - 1);
    } else if (auto *rich = qobject_cast<QTextEdit *>(area)) {
        QTextCursor end(rich->document());
        end.movePosition(QTextCursor::End);
        cursor = rich->cursorRect(end);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(area)) {
        QTextCursor end(plain->document());
        end.movePosition(QTextCursor::End);
        cursor = plain->cursorRect(end);
    } else {
        return false;
    }
    // Takes the centre of the line, so a line slightly clipped at the edge still counts as in
    // view.
    return area->viewport()->rect().contains(cursor.center());
}

// Append mode leaves the existing bytes alone, and without the Text flag line ends are written as
// given. The file closes on return, so the data is flushed by the time the caller goes on.
bool appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Waits up to 10 seconds with the event loop running, so the viewer can notice a change in the
// file meanwhile; returns false on a timeout.
bool shows(QDialog *viewer, const QString &text)
{
    return QTest::qWaitFor([&] { return shownText(viewer) == text; }, 10000);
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
    MessageBoxWatcher boxes;
    ViewerVisit visit([](QDialog *) {});
    QTest::mouseClick(button("buttonViewLog"), Qt::LeftButton);
    QTRY_COMPARE(boxes.seen(), QStringList { QStringLiteral("Error: Couldn't open log file") });
    QVERIFY(!visit.visited());
}

void TestTextViewer::emptyLogOpensAnEmptyViewer()
{
    // A file of zero bytes exists, unlike the missing log above, and so must open a viewer.
    QVERIFY(writeFile(logPath(), QByteArray()));
    QString title;
    QString shown;
    ViewerVisit visit([&](QDialog *viewer) {
        title = viewer->windowTitle();
        shown = shownText(viewer);
    });
    QTest::mouseClick(button("buttonViewLog"), Qt::LeftButton);
    QVERIFY(visit.visited());
    QCOMPARE(title, QStringLiteral("Log Viewer"));
    QCOMPARE(shown, QString());
}

void TestTextViewer::appendsShowTheWholeLogScrolledToTheEnd()
{
    QByteArray content;
    for (int i = 0; i < 300; ++i)
        content += "line " + QByteArray::number(i) + " of the agent's log\r\n";
    QVERIFY(writeFile(logPath(), content));

    // Filled inside the callback and checked after the click: a failing QVERIFY in the lambda
    // would leave only the lambda, and the test would go on.
    bool openedAtTheEnd = false;
    QString firstShown;
    bool appended = false;
    QString afterAppend;
    bool endInView = false;
    bool scrollable = false;
    ViewerVisit visit([&](QDialog *viewer) {
        openedAtTheEnd = lastLineInView(viewer);
        firstShown = shownText(viewer);

        scrollBar(viewer)->setValue(0); // the user scrolls up to read
        // The wait runs only if the write succeeded. It expects \n although \r\n was written,
        // since the viewer is to show line ends as plain newlines.
        appended = appendTo(logPath(), "tunnel up\r\n")
            && QTest::qWaitFor(
                [&] { return shownText(viewer).endsWith(QStringLiteral("tunnel up\n")); }, 10000);
        afterAppend = shownText(viewer);
        endInView = atEnd(viewer) && lastLineInView(viewer);
        scrollable = scrollBar(viewer)->maximum() > 0;
    });
    QTest::mouseClick(button("buttonViewLog"), Qt::LeftButton);

    QVERIFY(visit.visited());
    QVERIFY(openedAtTheEnd);
    QVERIFY(firstShown.startsWith(QStringLiteral("line 0 of the agent's log\n")));
    QVERIFY2(appended, qPrintable(afterAppend.right(200)));
    QVERIFY(afterAppend.startsWith(QStringLiteral("line 0")));
    QVERIFY(endInView);
    QVERIFY(scrollable);
}

void TestTextViewer::replacedOrRecreatedLogKeepsBeingFollowed()
{
    QVERIFY(writeFile(logPath(), "first log\n"));
    // Each step of the visit, with what the viewer showed when it ended.
    QStringList steps;
    ViewerVisit visit([&](QDialog *viewer) {
        // Records "ok" or, on failure, the text shown at that moment, so the comparison at the end
        // names the step that broke. If done is false, the wait is skipped.
        const auto step = [&](const char *name, bool done, const QString &expected) {
            steps << QStringLiteral("%1: %2").arg(QLatin1String(name),
                done && shows(viewer, expected) ? QStringLiteral("ok") : shownText(viewer));
        };
        step("opened", true, QStringLiteral("first log\n"));

        // Rotation: a new file is moved over the old one.
        const QString fresh = logPath() + QStringLiteral(".new");
        // A rename may be refused when the target exists; then the old log is removed first and
        // the new file takes its name.
        step("rotated",
            writeFile(fresh, "rotated log\n")
                && (QDir().rename(fresh, logPath())
                    || (QFile::remove(logPath()) && QFile::rename(fresh, logPath()))),
            QStringLiteral("rotated log\n"));
        // A viewer still tied to the replaced file would miss this append, and its text would stay
        // at the rotated line alone.
        step("appended after rotation", appendTo(logPath(), "after rotation\n"),
            QStringLiteral("rotated log\nafter rotation\n"));

        // Removal and a later re-creation by the agent.
        const bool removed = changeAndWaitForNotice(
            QFileInfo(logPath()).absolutePath(), [&] { return QFile::remove(logPath()); });
        // The new file is written only after the removal succeeded, and the old lines must be
        // gone: the expected text starts afresh.
        step("re-created", removed && writeFile(logPath(), "recreated log\n"),
            QStringLiteral("recreated log\n"));
        step("appended after re-creation", appendTo(logPath(), "still followed\n"),
            QStringLiteral("recreated log\nstill followed\n"));
    });
    QTest::mouseClick(button("buttonViewLog"), Qt::LeftButton);

    QVERIFY(visit.visited());
    QCOMPARE(steps,
        QStringList({ "opened: ok", "rotated: ok", "appended after rotation: ok", "re-created: ok",
            "appended after re-creation: ok" }));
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
    // init() has already started a window. It is destroyed before the new one is built, since
    // plain assignment would build the second while the first still exists.
    fixture.reset();
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->start({}, { { QStringLiteral("local"), local } }, false));

    // LANG values such as zh_CN.UTF-8 match; an unset variable gives an empty string and the
    // English branch.
    const bool chineseSystem = qEnvironmentVariable("LANG").startsWith(QLatin1String("zh_CN"));
    QString title;
    QString shown;
    QString html;
    ViewerVisit visit([&](QDialog *viewer) {
        title = viewer->windowTitle();
        shown = shownText(viewer);
        if (auto *rich = viewer->findChild<QTextEdit *>())
            html = rich->toHtml();
    });
    QTest::mouseClick(button("buttonSecurityTips"), Qt::LeftButton);

    QVERIFY(visit.visited());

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

CORVANE_WINDOW_TEST_MAIN(TestTextViewer)
#include "test_textviewer.moc"
