/*
 * Checks that a log viewer window and the follower feeding it show what is in a growing, rotated
 * or rewritten log file. Tests write real files in a temporary directory, let the event loop
 * deliver the change notices, and compare the view's text with a fresh read of the whole file. The
 * follower is opened first and then started; its signals are recorded by spies, so a test can tell
 * an append (text read, no new restart) from a reread (another restart). Progress reports carry
 * the bytes read and the file's size, and loading is complete once the two are equal. Two tests
 * use the view alone, for inserted text and for copying.
 */
#include "directorynotice.h"
#include "logfollower.h"
#include "logview.h"
#include "textbrowser.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The open mode decides what becomes of existing content: WriteOnly by itself empties the file,
// Append keeps it and creates a missing file, and ReadWrite overwrites from the start without
// truncating. No caller passes Text, so CR and LF reach the disk as given. The file is closed on
// return, which flushes the bytes before a test starts to wait for them. Empty input succeeds,
// with 0 bytes written of 0.
bool writeBytes(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// What the viewer has always shown for a file: all of it, read in text mode, as UTF-8.
QString shownByAWholeRead(const QString &path)
{
    // The file is read anew on every call, so inside a QTRY_COMPARE the expected text follows the
    // file as it is at that moment. A file that cannot be opened gives an empty string, not a
    // failure.
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll())
                                                            : QString();
}

QByteArray logLines(int count, const QByteArray &prefix)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += prefix + " line " + QByteArray::number(i) + ": keepalive sent, rtt 12 ms\r\n";
    return lines;
}

// Whether the file at `path` is open in this program.
bool heldOpen(const QString &path)
{
#ifdef Q_OS_WIN
    // A handle that shares nothing cannot be opened beside another one.
    const QString name = QDir::toNativeSeparators(path);
    // The share mode of 0 makes this a test for any other handle on the file, whatever access that
    // one was opened with.
    const HANDLE alone = CreateFileW(reinterpret_cast<const wchar_t *>(name.utf16()), GENERIC_READ,
        0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a sharing violation counts as held open; a missing log or another error answers false.
    if (alone == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    // The handle used for asking must go at once, or the check itself would keep the log open and
    // block the follower's next read.
    CloseHandle(alone);
    return false;
#else
    // Descriptor links name the resolved path, so the log's path is resolved too; a temporary
    // directory reached through a symbolic link would otherwise never match.
    const QString file = QFileInfo(path).canonicalFilePath();
    // Each descriptor is a link to what it has open; a link to a file is listed as a file.
    const QFileInfoList open = QDir(QStringLiteral("/proc/self/fd"))
                                   .entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden);
    return std::any_of(open.cbegin(), open.cend(),
        [&](const QFileInfo &descriptor) { return descriptor.symLinkTarget() == file; });
#endif
}

// A follower feeding a viewer, as the log viewer wires them.
struct FollowedLog
{
    // The spies are attached before the caller can open or start the follower, so the first
    // restart is counted as well: a freshly started log has one restart, and a reread makes it
    // two.
    explicit FollowedLog(const QString &path)
        : follower(path, nullptr)
        , view(*viewer.logView())
        , restarts(&follower, &LogFollower::restarted)
        , reads(&follower, &LogFollower::textRead)
    {
        viewer.follow(&follower);
    }

    // The order of the members matters. They are initialised as declared, so the viewer must exist
    // before the reference to its log view is bound, and the follower before the spies.
    // Destruction runs the other way: spies first, then the follower, and the viewer last.
    TextBrowser viewer { QStringLiteral("Log Viewer"), nullptr };
    LogFollower follower;
    LogView &view;
    QSignalSpy restarts;
    QSignalSpy reads;
};

} // namespace

// The log viewer keeps up with the agent's log at any size: it reads only what was appended while
// the file keeps its identity, reads everything again when the file was replaced or rewritten,
// and reads a big log in slices between which the window stays responsive.
class TestLogViewer : public QObject
{
    Q_OBJECT

private:
    // One directory serves all tests and rows, so a file other than the log itself stays until the
    // test that made it removes it.
    QTemporaryDir dir;
    QString logPath() const { return dir.filePath(QStringLiteral("morvix.log")); }

private slots:
    // Runs before every test function and every data row, so each starts without a log. The result
    // is ignored because there is often nothing to remove.
    void init() { QFile::remove(logPath()); }

    void appendsAreReadAloneAndShownAtTheEnd();
    void noticesForBytesAlreadyReadKeepTheView_data();
    void noticesForBytesAlreadyReadKeepTheView();
    void changedFilesAreReadAgain_data();
    void changedFilesAreReadAgain();
    void anUnreadableFileKeepsTheShownText();
    void textReadsAsAWholeReadInTextMode_data();
    void textReadsAsAWholeReadInTextMode();
    void aBigLogShowsItsEndFirstThenLoadsInSlices();
    void changesWhileTheBeginningLoads_data();
    void changesWhileTheBeginningLoads();
    void insertedTextKeepsWhatIsInView_data();
    void insertedTextKeepsWhatIsInView();
    void selectedTextIsCopied();
    void theLogIsNotHeldOpenWhileIdle_data();
    void theLogIsNotHeldOpenWhileIdle();
    void rotationByRenameIsFollowed_data();
    void rotationByRenameIsFollowed();
    void rotationWhileASliceIsReadIsFollowed_data();
    void rotationWhileASliceIsReadIsFollowed();
    void inPlaceRewritesAreShown_data();
    void inPlaceRewritesAreShown();
};

// The first read is a restart, later ones are not. After it the reads are cleared, so each append
// must arrive as exactly one signal holding only its own text: "tunnel up\r\n" comes as "tunnel
// up\n", and the second signal has "stat sent\n" without the first line.
void TestLogViewer::appendsAreReadAloneAndShownAtTheEnd()
{
    QVERIFY(writeBytes(logPath(), logLines(500, "old"), QIODevice::WriteOnly));
    FollowedLog log(logPath());
    log.viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log.viewer));
    QVERIFY(log.follower.open());
    log.follower.start();
    QCOMPARE(log.restarts.size(), 1);
    QVERIFY(log.view.isAtEnd());
    QVERIFY(log.view.verticalScrollBar()->maximum() > 0);

    // With no text selected, an append is expected to bring the view back to the end even after
    // this scroll; noticesForBytesAlreadyReadKeepTheView expects the opposite for a view with a
    // selection.
    log.view.verticalScrollBar()->setValue(0); // the user scrolls up to read
    log.reads.clear();
    QVERIFY(writeBytes(logPath(), "tunnel up\r\n", QIODevice::Append));
    QTRY_COMPARE(log.reads.size(), 1);
    QCOMPARE(log.reads.first().first().toString(), QStringLiteral("tunnel up\n"));
    QVERIFY(writeBytes(logPath(), "stat sent\n", QIODevice::Append));
    QTRY_COMPARE(log.reads.size(), 2);
    QCOMPARE(log.reads.last().first().toString(), QStringLiteral("stat sent\n"));

    QCOMPARE(log.restarts.size(), 1);
    QCOMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));
    QVERIFY(log.view.isAtEnd());
    // The text ends in a line break, so the last line is the empty one after it; that one has to
    // be visible too.
    const QRect last = log.view.lineRect(log.view.lineCount() - 1);
    QVERIFY(log.view.viewport()->rect().contains(last));
}

void TestLogViewer::noticesForBytesAlreadyReadKeepTheView_data()
{
    QTest::addColumn<int>("bursts");
    QTest::addColumn<int>("linesPerBurst");
    // A notice alone, with nothing new: what the watcher says after the bytes it is about were
    // read with earlier ones.
    QTest::newRow("a notice right after a line was read") << 1 << 1;
    // An agent writing a few lines within a millisecond, closer than the time stamp's grain.
    QTest::newRow("bursts of lines written within a millisecond") << 12 << 4;
}

// Appends in quick bursts so that one read can take in several writes, leaving notices for bytes
// that were already read. Such a notice must not cause a reread, which would show up as a second
// restart, a lost selection or a moved scroll bar.
void TestLogViewer::noticesForBytesAlreadyReadKeepTheView()
{
    QFETCH(int, bursts);
    QFETCH(int, linesPerBurst);
    QVERIFY(writeBytes(logPath(), logLines(80, "before"), QIODevice::WriteOnly));
    FollowedLog log(logPath());
    QSignalSpy progress(&log.follower, &LogFollower::progress);
    log.viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log.viewer));
    QVERIFY(log.follower.open());
    log.follower.start();
    // The user reads something further up, with a piece of it selected.
    log.view.verticalScrollBar()->setValue(10);
    log.view.setSelection(log.view.toPlainText().indexOf(QStringLiteral("line 12:")),
        log.view.toPlainText().indexOf(QStringLiteral("line 13:")));
    const QString selected = log.view.selectedText();

    for (int burst = 0; burst < bursts; ++burst) {
        for (int line = 0; line < linesPerBurst; ++line) {
            QVERIFY(writeBytes(logPath(),
                "burst " + QByteArray::number(burst) + " line " + QByteArray::number(line) + "\n",
                QIODevice::Append));
            // The pause spreads the writes of a burst slightly, without running the event loop, so
            // no notice is handled until the burst is complete.
            QThread::usleep(300);
        }
        // The follower works only while wait() runs the event loop, so no signal can slip by
        // between the comparison and the wait. The loop ends as soon as the text is complete;
        // notices still queued then meet the next burst.
        while (log.view.toPlainText() != shownByAWholeRead(logPath()))
            QVERIFY(log.reads.wait());
    }
    // A change of the file's attributes is a notice that comes with nothing new to read. Under
    // Wine no notice comes for one (not yet tried on Windows): there only the bursts' own notices
    // for bytes already read are seen.
#ifndef Q_OS_WIN
    const qsizetype handled = progress.size();
    QVERIFY(QFile::setPermissions(logPath(), QFile::permissions(logPath())));
    QTRY_VERIFY(progress.size() > handled);
#endif

    QCOMPARE(log.restarts.size(), 1);
    QCOMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));
    QCOMPARE(log.view.selectedText(), selected);
    QCOMPARE(log.view.verticalScrollBar()->value(), 10);
}

void TestLogViewer::changedFilesAreReadAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("truncated") << "truncate";
    QTest::newRow("truncated, then written past the old end") << "truncate-and-grow";
    QTest::newRow("rewritten in place at the same size") << "rewrite";
    QTest::newRow("rotated: a new file moved over it") << "rotate";
    QTest::newRow("removed and re-created") << "recreate";
}

// Applies one kind of change to a log that was read completely, expects a second restart and the
// new content, then appends a line to prove that the follower now watches the new file and not the
// old one.
void TestLogViewer::changedFilesAreReadAgain()
{
    QFETCH(QString, change);
    const QByteArray first = logLines(40, "first");
    QVERIFY(writeBytes(logPath(), first, QIODevice::WriteOnly));
    FollowedLog log(logPath());
    QVERIFY(log.follower.open());
    log.follower.start();
    QCOMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));

    if (change == QLatin1String("truncate")) {
        QVERIFY(writeBytes(logPath(), "short\n", QIODevice::WriteOnly | QIODevice::Truncate));
    } else if (change == QLatin1String("truncate-and-grow")) {
        // The new content is longer than the old, 2570 bytes against 1670, so once it is written
        // the size looks like that of a log that merely grew.
        QVERIFY(writeBytes(
            logPath(), logLines(60, "second"), QIODevice::WriteOnly | QIODevice::Truncate));
    } else if (change == QLatin1String("rewrite")) {
        // Both words have five letters and ReadWrite does not truncate, so the size stays at 1670
        // bytes and only the content differs.
        QByteArray same = first;
        same.replace("first", "fresh");
        QVERIFY(writeBytes(logPath(), same, QIODevice::ReadWrite));
    } else if (change == QLatin1String("rotate")) {
        const QString fresh = logPath() + QStringLiteral(".new");
        // The new file begins with all the bytes of the old one, so by content alone it would pass
        // for an append; it has to be recognised as a different file.
        QVERIFY(writeBytes(fresh, first + "rotated\n", QIODevice::WriteOnly));
        // QFile::rename does not overwrite an existing file, so where the first rename is refused
        // the old log is removed and the new one moved into the free place.
        QVERIFY(QDir().rename(fresh, logPath())
            || (QFile::remove(logPath()) && QFile::rename(fresh, logPath())));
    } else {
        // The removal is a step of its own, waited for before the log is written again, so the
        // follower meets a time without any file.
        QVERIFY(changeAndWaitForNotice(dir.path(), [&] { return QFile::remove(logPath()); }));
        QVERIFY(writeBytes(logPath(), first + "recreated\n", QIODevice::WriteOnly));
    }
    // A change can be noticed halfway, for example when the file is already emptied but not yet
    // rewritten, so more than two restarts are accepted.
    QTRY_VERIFY(log.restarts.size() >= 2);
    QTRY_COMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));

    // The new file is followed from here on.
    QVERIFY(writeBytes(logPath(), "after the change\n", QIODevice::Append));
    QTRY_COMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));
    QVERIFY(log.view.toPlainText().endsWith(QStringLiteral("after the change\n")));
}

// A log that cannot be read must not blank the view: the old text stays until there is a readable
// file again.
void TestLogViewer::anUnreadableFileKeepsTheShownText()
{
    QVERIFY(writeBytes(logPath(), "kept\n", QIODevice::WriteOnly));
    FollowedLog log(logPath());
    QVERIFY(log.follower.open());
    log.follower.start();

    // A directory where the log was: nothing can be read from it.
    QVERIFY(QFile::remove(logPath()));
    QVERIFY(changeAndWaitForNotice(dir.path(), [&] { return QDir().mkdir(logPath()); }));
    QCOMPARE(log.view.toPlainText(), QStringLiteral("kept\n"));

    // The directory has to go before a file can take its name. The text written next has five
    // bytes like "kept\n", so the size gives no hint that the content is new.
    QVERIFY(QDir().rmdir(logPath()));
    QVERIFY(writeBytes(logPath(), "back\n", QIODevice::WriteOnly));
    QTRY_COMPARE(log.view.toPlainText(), QStringLiteral("back\n"));
}

// The rows hold only awkward input, not the expected text, which comes from shownByAWholeRead.
// They cut the input where decoding has to carry something over from one read to the next, a part
// of a character or a CR whose LF is still to come.
void TestLogViewer::textReadsAsAWholeReadInTextMode_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<QByteArray>>("appends");

    const QByteArray euro = "\xE2\x82\xAC";
    QTest::newRow("byte order mark and CRLF") << QByteArray("\xEF\xBB\xBF"
                                                            "start\r\n")
                                              << QList<QByteArray> { "next\r\n", "a\rb\r\r\n" };
    // The euro sign has three bytes in UTF-8. The first is written alone, and the other two follow
    // with the rest of the line.
    QTest::newRow("a character split between two writes")
        << QByteArray("price: ") << QList<QByteArray> { euro.left(1), euro.mid(1) + " 5\n" };
    QTest::newRow("CR and LF split between two writes")
        << QByteArray("one\r") << QList<QByteArray> { "\ntwo\r", "\n" };
    // The appended byte announces a two-byte character, but the bracket after it cannot continue
    // one, so the decoder has to give up on it in the middle of a read.
    QTest::newRow("invalid UTF-8 in a line")
        << QByteArray("bad \xFF\xFE byte\n") << QList<QByteArray> { "\xC3(\n" };
    QTest::newRow("empty, then written") << QByteArray() << QList<QByteArray> { "", "first\n" };
}

void TestLogViewer::textReadsAsAWholeReadInTextMode()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, appends);
    QVERIFY(writeBytes(logPath(), before, QIODevice::WriteOnly));
    FollowedLog log(logPath());
    QVERIFY(log.follower.open());
    log.follower.start();
    QCOMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));

    // Each write read on its own, as it comes.
    QSignalSpy progress(&log.follower, &LogFollower::progress);
    // Waiting for the reported byte count to reach the file's size keeps the writes apart, so two
    // of them are never read as one. For the split euro sign the log has 7 bytes, then 8, then 13;
    // at 8 there is only part of a character, which is why the wait is for progress and not for
    // text.
    for (const QByteArray &bytes : appends) {
        QVERIFY(writeBytes(logPath(), bytes, QIODevice::Append));
        // Nothing written brings no notice.
        if (!bytes.isEmpty())
            QTRY_VERIFY(!progress.isEmpty()
                && progress.last().at(0).toLongLong() == QFileInfo(logPath()).size());
    }
    QTRY_COMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));
    QCOMPARE(log.restarts.size(), 1);
}

// Follows a big log from the first read of its end to the last slice of its beginning. Right after
// start() the view must hold a tail made of whole lines; the rest is then put in above it while
// the event loop runs, without a restart and without moving the view from the end.
void TestLogViewer::aBigLogShowsItsEndFirstThenLoadsInSlices()
{
    // A line with a four-digit number has 42 bytes here, so the log comes to about 8 * 42 / 50 =
    // 6.7 slices; the check below makes sure that it is more than six.
    const QByteArray big = logLines(int(8 * LogFollower::SliceBytes / 50), "big");
    QVERIFY(big.size() > 6 * LogFollower::SliceBytes);
    QVERIFY(writeBytes(logPath(), big, QIODevice::WriteOnly));
    const QString whole = shownByAWholeRead(logPath());

    FollowedLog log(logPath());
    QSignalSpy progress(&log.follower, &LogFollower::progress);
    log.viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log.viewer));

    QVERIFY(log.follower.open());
    log.follower.start();
    // Only the file's last lines are read before the window gets control back: whole lines,
    // with the end in view.
    QCOMPARE(progress.size(), 1);
    QVERIFY(progress.first().at(0).toLongLong() <= LogFollower::EndBytes);
    QCOMPARE(progress.first().at(1).toLongLong(), qint64(big.size()));
    const QString end = log.view.toPlainText();
    QVERIFY(!end.isEmpty());
    QVERIFY(whole.endsWith(end));
    QVERIFY(end.startsWith(QStringLiteral("big line ")));
    QVERIFY(log.view.isAtEnd());
    auto *bar = log.viewer.findChild<QProgressBar *>();
    QVERIFY(bar);
    QVERIFY(bar->isVisible());

    // The window keeps working between the slices, and the end stays in view while the
    // beginning arrives above it.
    int ticks = 0;
    // Latches to false at the first tick that finds the end out of view, so a jump that is
    // corrected later still fails the test.
    bool endAlwaysInView = true;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        ++ticks;
        endAlwaysInView = endAlwaysInView && log.view.isAtEnd();
    });
    // An interval of 0 fires on each turn of the event loop, so ticks are counted only if control
    // really returns to the loop between slices.
    probe.start(0);
    QTRY_COMPARE(progress.last().at(0).toLongLong(), qint64(big.size()));
    QVERIFY(progress.size() >= 6);
    QVERIFY(ticks >= 5);
    QVERIFY(endAlwaysInView);
    QVERIFY(!bar->isVisible());
    QCOMPARE(log.view.toPlainText(), whole);
    // The empty line after the last line break counts as a line, hence the one added.
    QCOMPARE(log.view.lineCount(), whole.count(QLatin1Char('\n')) + 1);
    QCOMPARE(log.restarts.size(), 1);
}

void TestLogViewer::changesWhileTheBeginningLoads_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a line appended") << "append";
    QTest::newRow("truncated") << "truncate";
    QTest::newRow("rotated") << "rotate";
}

// Changes the log while only its end has been read. An append must be shown together with the
// beginning still to come, without a restart; a truncation or a rotation must end the old load and
// start over exactly once.
void TestLogViewer::changesWhileTheBeginningLoads()
{
    QFETCH(QString, change);
    QVERIFY(writeBytes(
        logPath(), logLines(int(6 * LogFollower::SliceBytes / 50), "big"), QIODevice::WriteOnly));
    FollowedLog log(logPath());
    QSignalSpy progress(&log.follower, &LogFollower::progress);
    QVERIFY(log.follower.open());
    log.follower.start();
    // The end is read; the beginning is still to come.
    QVERIFY(progress.last().at(0).toLongLong() < progress.last().at(1).toLongLong());

    if (change == QLatin1String("append")) {
        QVERIFY(writeBytes(logPath(), "tunnel up\r\n", QIODevice::Append));
    } else if (change == QLatin1String("truncate")) {
        QVERIFY(writeBytes(logPath(), "short\n", QIODevice::WriteOnly | QIODevice::Truncate));
    } else {
        const QString fresh = logPath() + QStringLiteral(".new");
        QVERIFY(writeBytes(fresh, logLines(int(3 * LogFollower::SliceBytes / 50), "rotated"),
            QIODevice::WriteOnly));
        QVERIFY(QDir().rename(fresh, logPath())
            || (QFile::remove(logPath()) && QFile::rename(fresh, logPath())));
    }
    QTRY_COMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));
    // The text is compared again after progress has reached the file's size, so a slice of the old
    // file arriving late and inserted into the new text would be caught.
    QTRY_COMPARE(progress.last().at(0).toLongLong(), progress.last().at(1).toLongLong());
    QCOMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));
    QCOMPARE(log.restarts.size(), change == QLatin1String("append") ? 1 : 2);
    QVERIFY(log.view.isAtEnd());
}

void TestLogViewer::insertedTextKeepsWhatIsInView_data()
{
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("linesAdded");
    QTest::newRow("lines at the start") << qsizetype(0) << "new 1\nnew 2\n" << 2;
    QTest::newRow("lines between two lines") << qsizetype(9) << "new 1\nnew 2\nnew 3\n" << 3;
    QTest::newRow("a piece of a line") << qsizetype(12) << "piece" << 0;
    QTest::newRow("a line that wraps")
        << qsizetype(18) << QString(QStringLiteral("wrapped ").repeated(60) + QLatin1Char('\n'))
        << 1;
}

void TestLogViewer::insertedTextKeepsWhatIsInView()
{
    QFETCH(qsizetype, position);
    QFETCH(QString, inserted);
    QFETCH(int, linesAdded);
    QString lines;
    for (int i = 0; i < 200; ++i)
        lines += QStringLiteral("line %1\n").arg(i, 3, 10, QLatin1Char('0'));
    QString expected = lines;
    expected.insert(position, inserted);

    LogView view;
    view.resize(580, 380);
    view.appendText(lines);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The user scrolled up and selected the start of a line.
    view.verticalScrollBar()->setValue(100);
    const QRect line = view.lineRect(100);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, line.topLeft() + QPoint(0, 2));
    // The event is built by hand so that it carries the left button as held down, which makes the
    // move a drag that extends the selection.
    QMouseEvent move(QEvent::MouseMove, QPointF(line.center()),
        view.viewport()->mapToGlobal(QPointF(line.center())), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    const QString selected = view.selectedText();
    QVERIFY(selected.startsWith(QStringLiteral("line 1")));
    const QImage before = view.viewport()->grab().toImage();

    view.insertText(position, inserted);
    QCOMPARE(view.toPlainText(), expected);
    QCOMPARE(view.lineCount(), expected.count(QLatin1Char('\n')) + 1);
    QCOMPARE(view.verticalScrollBar()->value(), 100 + linesAdded);
    QCOMPARE(view.selectedText(), selected);
    QCOMPARE(view.viewport()->grab().toImage(), before);

    // Lines are drawn as by a view given the whole text at once, here away from the selection.
    LogView whole;
    // Both views need the same size, or long lines would wrap differently and neither the scroll
    // ranges nor the images could match.
    whole.resize(view.size());
    whole.appendText(expected);
    whole.show();
    QVERIFY(QTest::qWaitForWindowExposed(&whole));
    QCOMPARE(whole.verticalScrollBar()->maximum(), view.verticalScrollBar()->maximum());
    for (const int top : { 0, 3, whole.verticalScrollBar()->maximum() }) {
        view.verticalScrollBar()->setValue(top);
        whole.verticalScrollBar()->setValue(top);
        QCOMPARE(view.viewport()->grab().toImage(), whole.viewport()->grab().toImage());
    }
}

// Drags over one and a half lines and copies, then selects everything and copies again. The
// clipboard must hold the selection's text, line break included, and after Ctrl+A the whole text
// with its final break.
void TestLogViewer::selectedTextIsCopied()
{
    LogView view;
    view.resize(580, 380);
    view.appendText(QStringLiteral("first line\nsecond line\nthird line\n"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Dragging from the start of the first line to the middle of the second.
    const QRect first = view.lineRect(0);
    const QRect second = view.lineRect(1);
    QTest::mousePress(
        view.viewport(), Qt::LeftButton, {}, QPoint(first.left(), first.center().y()));
    QMouseEvent move(QEvent::MouseMove,
        QPointF(second.left() + second.width() / 2.0, second.center().y()),
        view.viewport()->mapToGlobal(QPointF(second.center())), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QVERIFY(view.selectedText().startsWith(QStringLiteral("first line\nsecond")));
    QVERIFY(!view.selectedText().contains(QStringLiteral("third")));

    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), view.selectedText());
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), view.toPlainText());
}

void TestLogViewer::theLogIsNotHeldOpenWhileIdle_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("a small log") << 40;
    QTest::newRow("a big log, between the slices of its beginning")
        << int(6 * LogFollower::SliceBytes / 50);
}

// Asks at three kinds of moments whether the log is open: after open(), after start(), and from a
// timer on every turn of the event loop while slices and an append are read. The follower may open
// the file only within a single turn.
void TestLogViewer::theLogIsNotHeldOpenWhileIdle()
{
    // The agent rotates, renames and deletes its log while the viewer is open: nothing stays
    // open on it while the viewer waits.
#ifndef Q_OS_WIN
    if (!QFileInfo::exists(QStringLiteral("/proc/self/fd")))
        QSKIP("needs /proc to list open files");
#endif
    QFETCH(int, lines);
    QVERIFY(writeBytes(logPath(), logLines(lines, "idle"), QIODevice::WriteOnly));
    FollowedLog log(logPath());
    QSignalSpy progress(&log.follower, &LogFollower::progress);
    QVERIFY(log.follower.open());
    QVERIFY(!heldOpen(logPath()));
    log.follower.start();
    QVERIFY(!heldOpen(logPath()));

    // Every turn of the event loop until the whole log is read finds it closed.
    bool everOpen = false;
    QTimer probe;
    QObject::connect(
        &probe, &QTimer::timeout, &probe, [&] { everOpen = everOpen || heldOpen(logPath()); });
    probe.start(0);
    QTRY_COMPARE(progress.last().at(0).toLongLong(), progress.last().at(1).toLongLong());
    QVERIFY(writeBytes(logPath(), "tunnel up\n", QIODevice::Append));
    QTRY_COMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));
    QVERIFY(!everOpen);
    QVERIFY(!heldOpen(logPath()));
}

void TestLogViewer::rotationByRenameIsFollowed_data()
{
    QTest::addColumn<QString>("rotation");
    QTest::newRow("renamed away, a new log started") << "rename";
    QTest::newRow("renamed away, the new log started later") << "rename-then-wait";
    QTest::newRow("copied aside and truncated in place") << "copy-truncate";
}

// Covers rotations that leave the old content under another name. A rename takes the followed file
// away and a new one appears in its place; copying and truncating keeps the same file but empties
// it. In either case only what is written afterwards may be shown.
void TestLogViewer::rotationByRenameIsFollowed()
{
    QFETCH(QString, rotation);
    const QString rotated = logPath() + QStringLiteral(".1");
    // init() removes only the log itself, and neither QFile::rename nor QFile::copy replaces an
    // existing file, so a leftover from another row would make the rotation fail.
    QFile::remove(rotated);
    QVERIFY(writeBytes(logPath(), logLines(40, "before"), QIODevice::WriteOnly));
    FollowedLog log(logPath());
    QVERIFY(log.follower.open());
    log.follower.start();

    if (rotation == QLatin1String("copy-truncate")) {
        QVERIFY(QFile::copy(logPath(), rotated));
        QVERIFY(writeBytes(logPath(), "", QIODevice::WriteOnly | QIODevice::Truncate));
    } else {
        // The rename works while the viewer is open: it holds nothing open on the log.
        if (rotation == QLatin1String("rename-then-wait"))
            QVERIFY(changeAndWaitForNotice(
                dir.path(), [&] { return QFile::rename(logPath(), rotated); }));
        else
            QVERIFY(QFile::rename(logPath(), rotated));
    }
    // Append suits all the rows: it creates the log where it was renamed away and continues the
    // emptied one where it was truncated.
    QVERIFY(writeBytes(logPath(), "after rotation\n", QIODevice::Append));
    QTRY_COMPARE(log.view.toPlainText(), QStringLiteral("after rotation\n"));

    // The new log is followed; the rotated one is the past.
    QVERIFY(writeBytes(rotated, "late line in the old log\n", QIODevice::Append));
    QVERIFY(writeBytes(logPath(), "tunnel up\n", QIODevice::Append));
    QTRY_COMPARE(log.view.toPlainText(), QStringLiteral("after rotation\ntunnel up\n"));
    QVERIFY(QFile::remove(rotated));
}

void TestLogViewer::rotationWhileASliceIsReadIsFollowed_data()
{
    QTest::addColumn<QString>("rotation");
    QTest::newRow("renamed away, a new log started") << "rename";
    QTest::newRow("deleted, a new log started") << "delete";
}

// Rotates the log from inside the signal that delivers a slice, the moment at which the follower
// has the file open, and then checks that the new log is picked up.
void TestLogViewer::rotationWhileASliceIsReadIsFollowed()
{
    // The agent rotates its log when it likes, also while the viewer has it open to read a slice
    // of a big log's beginning: the rename or the delete succeeds even then, on Windows too.
    QFETCH(QString, rotation);
    const QString rotated = logPath() + QStringLiteral(".1");
    QFile::remove(rotated);
    QVERIFY(writeBytes(
        logPath(), logLines(int(6 * LogFollower::SliceBytes / 50), "old"), QIODevice::WriteOnly));
    FollowedLog log(logPath());
    QVERIFY(log.follower.open());
    log.follower.start();

    // The results are kept in flags because a failing QVERIFY inside the lambda would only leave
    // the lambda and let the test run on.
    bool rotatedWhileRead = false;
    bool heldWhileRotated = false;
    bool rotatedAway = false;
    // Declared after the flags and so destroyed before them, which cuts the connection while the
    // flags it writes to still exist.
    QObject context;
    QObject::connect(&log.follower, &LogFollower::earlierTextRead, &context, [&] {
        if (std::exchange(rotatedWhileRead, true))
            return;
        // Recorded before the rotation, while the path still leads to the file being read; it
        // proves that the rotation really met an open file.
        heldWhileRotated = heldOpen(logPath());
        rotatedAway = rotation == QLatin1String("rename") ? QDir().rename(logPath(), rotated)
                                                          : QFile::remove(logPath());
    });
    QTRY_VERIFY(rotatedWhileRead);
    QVERIFY(heldWhileRotated);
    QVERIFY2(rotatedAway, "the log could not be rotated while the viewer read it");

    // Once the follower has let go of the old log, the agent starts a new one.
    QTRY_VERIFY(!QFileInfo::exists(logPath()));
    // On Windows a deleted file can keep its name until its last handle is closed, so the new log
    // is written only after the old name is gone.
    QVERIFY(writeBytes(logPath(), "after rotation\n", QIODevice::WriteOnly));
    QTRY_COMPARE(log.view.toPlainText(), QStringLiteral("after rotation\n"));
    QVERIFY(writeBytes(logPath(), "tunnel up\n", QIODevice::Append));
    QTRY_COMPARE(log.view.toPlainText(), QStringLiteral("after rotation\ntunnel up\n"));
    QVERIFY(log.restarts.size() >= 2);
    QFile::remove(rotated);
}

void TestLogViewer::inPlaceRewritesAreShown_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("waitForTheWholeLog");

    // Every rewrite keeps the size and the last line; only what a reader has seen changes.
    QTest::newRow("a line in the middle")
        << 40 << QByteArray("old line 20:") << QByteArray("new line 20:") << true;
    QTest::newRow("the first line")
        << 40 << QByteArray("old line 0:") << QByteArray("new line 0:") << true;
    QTest::newRow("a big log, a line in the middle")
        << int(6 * LogFollower::SliceBytes / 50) << QByteArray("old line 7777:")
        << QByteArray("new line 7777:") << true;
    QTest::newRow("a big log, its first line while its beginning still loads")
        << int(6 * LogFollower::SliceBytes / 50) << QByteArray("old line 0:")
        << QByteArray("new line 0:") << false;
}

// Overwrites the log with one line changed, keeping the same file, size and ending, so neither
// growth nor a look at the last lines gives the change away. The last row does so while the
// beginning is unread, so text from before and after the rewrite could get mixed.
void TestLogViewer::inPlaceRewritesAreShown()
{
    QFETCH(int, lines);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, waitForTheWholeLog);
    const QByteArray before = logLines(lines, "old");
    QVERIFY(writeBytes(logPath(), before, QIODevice::WriteOnly));
    FollowedLog log(logPath());
    QSignalSpy progress(&log.follower, &LogFollower::progress);
    QVERIFY(log.follower.open());
    log.follower.start();
    if (waitForTheWholeLog)
        QTRY_COMPARE(progress.last().at(0).toLongLong(), qint64(before.size()));
    else
        QVERIFY(progress.last().at(0).toLongLong() < qint64(before.size()));

    QByteArray after = before;
    QVERIFY(after.contains(from));
    after.replace(after.indexOf(from), from.size(), to);
    QCOMPARE(after.size(), before.size());
    // In the log of 40 lines the last 200 bytes are exactly its last five lines of 40 bytes each,
    // all of them after the changed one.
    QVERIFY(after.right(200) == before.right(200));
    QFile file(logPath());
    QVERIFY(file.open(QIODevice::ReadWrite)); // rewritten in place: the same file, not truncated
    QCOMPARE(file.write(after), qint64(after.size()));
    // Closing flushes what is still buffered, so the rewrite is complete on disk before the wait
    // below starts.
    file.close();

    QTRY_COMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));
    QVERIFY(log.view.toPlainText().contains(QString::fromLatin1(to)));
    QTRY_COMPARE(progress.last().at(0).toLongLong(), progress.last().at(1).toLongLong());
    QCOMPARE(log.view.toPlainText(), shownByAWholeRead(logPath()));
}

// Supplies main() with the application object that the widgets and the clipboard need. The class
// is declared in a source file, so its generated meta-object code has to be included below.
QTEST_MAIN(TestLogViewer)
#include "test_logviewer.moc"
