// The log viewer against its floors, in one process on the display it is given (Xvfb in
// scripts/bench). For a log of the given size it measures:
//   open      opening to the log's end painted: the viewer as the window wires it, a bare
//             QTextBrowser and a bare QPlainTextEdit given the same file
//   stall     the worst lateness of a 10 ms timer while the viewer loads
//   memory    resident memory the viewer added, as a multiple of the file size
//   append    CPU and wall time per line the agent appends until it is painted, against a bare
//             QPlainTextEdit holding the same log and appending the line
// With --copy it measures instead how long the window is frozen by Ctrl+C on a selection of all
// but the first line, and by Shift+Ctrl+End making that selection, against a bare QPlainTextEdit
// copying the same selection.
// With --long-line it measures instead a log holding one 4 MiB (--kib N) line without break points:
// opening to its end painted, the worst and the median key while PgDown walks it from end to end,
// the median Down, and the worst stall of a jump into its last row right after opening, against a
// read-only QPlainTextEdit given the same file (in a child process that may give up:
// --long-line-floor). With --burst it follows a log that a writer thread appends
// to in bursts (--bursts N, 100), four lines 0.7 ms apart every 60 ms: lines written to shown, and
// the bytes the follower read from the file per byte written (its own count: the process's count
// would add what it reads from the display), against a QPlainTextEdit fed the same lines by a
// reader that reads each appended byte once. Output: one "key=value" line per figure, read by
// scripts/bench. With --write-log it only writes such a log to PATH, for the real program to open.
//     bench_logviewer [--mib N] [--lines N] [--no-floors] [--copy] [--long-line [--kib N]]
//                     [--burst [--bursts N]]
//                     [--write-log PATH]

#include "logfollower.h"
#include "logpane.h"
#include "logview.h"
#include "procfs.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// The log's room in the viewer dialog: its fixed width and first height, less the layout's margins.
constexpr QSize ViewerSize(600 - 2 * 11, 405 - 2 * 11);

double cpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

QByteArray logLine(qint64 i)
{
    return "2026-12-16 20:" + QByteArray::number(i / 60 % 60).rightJustified(2, '0') + ":"
        + QByteArray::number(i % 60).rightJustified(2, '0')
        + " [info] tunnel: keepalive sent to 203.0.113.10:443 seq=" + QByteArray::number(i)
        + " rtt=" + QByteArray::number(i % 90 + 1) + "ms\n";
}

bool writeLog(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    qint64 i = 0;
    for (qint64 written = 0; written < bytes;) {
        block += logLine(i++);
        if (block.size() >= (1 << 20) || written + block.size() >= bytes) {
            file.write(block);
            written += block.size();
            block.clear();
        }
    }
    return true;
}

bool append(const QString &path, const QByteArray &line)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(line) == line.size();
}

// Runs the event loop until `done` holds, then once more so what it changed is painted.
void settle(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

// Records the worst lateness of a 10 ms timer: how long the window could not react.
class StallProbe final : public QObject
{
public:
    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this,
            [this] { worst = std::max(worst, clock.restart() - 10); });
        clock.start();
        timer.start(10);
    }
    qint64 worst = 0;

private:
    QTimer timer;
    QElapsedTimer clock;
};

void print(const char *key, double value)
{
    std::printf("%s=%.2f\n", key, value);
    std::fflush(stdout);
}

// Qt's one-time costs (fonts, the connection to the display) fall on no figure.
void warmUp()
{
    LogPane pane(nullptr);
    pane.view()->appendText(u"warm-up");
    pane.show();
    if (!QTest::qWaitForWindowExposed(&pane))
        std::printf("error=window never exposed\n");
    QCoreApplication::processEvents();
}

// How far showLog() waits: until the whole log is read, or until it is also drawn to its end.
enum class Shown { Read, Drawn };

// Opens the viewer on a log as the log button does and waits until the whole log is shown;
// prints how long that took and the window's worst stall meanwhile under the keys given (unless
// they are null), then hands the viewer, still following the log, to `then`. False when the log
// cannot be opened.
bool showLog(const QString &path, const char *openKey, const char *stallKey,
    const std::function<void(LogPane &)> &then, Shown shown = Shown::Drawn)
{
    QElapsedTimer clock;
    clock.start();
    LogPane viewer(nullptr);
    viewer.resize(ViewerSize);
    LogFollower follower(path, nullptr);
    bool caughtUp = false;
    QObject::connect(&follower, &LogFollower::progress, &viewer,
        [&caughtUp](qint64 done, qint64 total) { caughtUp = done == total; });
    viewer.follow(&follower);
    if (!follower.open())
        return false;
    follower.start();
    viewer.show();
    // From here on the rest of the log is read while the window is meant to react.
    StallProbe probe;
    // Shown means drawn to the end: a huge line is laid out between events after it is read.
    settle([&] {
        return caughtUp && viewer.isVisible()
            && (shown == Shown::Read || !viewer.view()->isLayingOut());
    });
    if (!QTest::qWaitForWindowExposed(&viewer))
        std::printf("error=window never exposed\n");
    if (openKey)
        print(openKey, clock.nsecsElapsed() / 1e6);
    if (stallKey)
        print(stallKey, probe.worst);
    then(viewer);
    return true;
}

template<typename Widget> double openBare(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    Widget widget;
    widget.resize(600, 405);
    widget.setPlainText(QString::fromUtf8(file.readAll()));
    widget.verticalScrollBar()->setValue(widget.verticalScrollBar()->maximum());
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        std::printf("error=window never exposed\n");
    QCoreApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

// CPU and wall time per appended line until the widget has painted it, as medians. The wait
// sleeps in the event loop, as the program does, so only the work is counted as CPU: the
// follower may wait a few milliseconds before it reads.
template<typename Append>
std::pair<double, double> perLine(
    QWidget *painted, int lines, const Append &appendLine, const std::function<bool(int)> &arrived)
{
    std::vector<double> cpu;
    std::vector<double> wall;
    QEventLoop waiting;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &waiting, &QEventLoop::quit);
    struct PaintSpy final : QObject
    {
        std::function<bool()> shown;
        QEventLoop *waiting = nullptr;
        bool seen = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && shown()) {
                seen = true;
                waiting->quit();
            }
            return false;
        }
    } spy;
    spy.waiting = &waiting;
    painted->installEventFilter(&spy);
    for (int i = 0; i < lines; ++i) {
        QTest::qWait(20);
        spy.seen = false;
        spy.shown = [&arrived, i] { return arrived(i); };
        const double cpuBefore = cpuMs();
        QElapsedTimer clock;
        clock.start();
        if (!appendLine(i))
            return { -1, -1 };
        giveUp.start(5000);
        if (!spy.seen)
            waiting.exec();
        giveUp.stop();
        QCoreApplication::processEvents();
        cpu.push_back(cpuMs() - cpuBefore);
        wall.push_back(clock.nsecsElapsed() / 1e6);
    }
    painted->removeEventFilter(&spy);
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    return { cpu[cpu.size() / 2], wall[wall.size() / 2] };
}

// How long the window cannot react while `keys` is handled: the key's own handling and what the
// event loop does right after it.
double frozenMs(QWidget *widget, const QKeySequence &keys)
{
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    QTest::keySequence(widget, keys);
    QCoreApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

// Ctrl+C on everything after the first line, in the viewer and in the floor.
int measureCopy(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    const QString whole = QString::fromUtf8(file.readAll());
    const QString selected = whole.mid(whole.indexOf(QLatin1Char('\n')) + 1);
    const bool shown = showLog(path, nullptr, nullptr, [&selected](LogPane &viewer) {
        LogView *view = viewer.view();
        view->setFocus();
        QTest::keySequence(view, QKeySequence::MoveToStartOfDocument);
        QTest::keySequence(view, QKeySequence::MoveToNextLine);
        print("select_ms", frozenMs(view, QKeySequence::SelectEndOfDocument));
        print("copy_ms", frozenMs(view, QKeySequence::Copy));
        if (QApplication::clipboard()->text() != selected)
            std::printf("error=the viewer copied something else\n");
    });
    if (!shown)
        return 1;
    QApplication::clipboard()->clear();
    {
        QPlainTextEdit plain;
        plain.setReadOnly(true);
        plain.resize(600, 405);
        plain.setPlainText(whole);
        plain.show();
        if (!QTest::qWaitForWindowExposed(&plain))
            std::printf("error=window never exposed\n");
        QTextCursor cursor(plain.document());
        cursor.movePosition(QTextCursor::NextBlock);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        plain.setTextCursor(cursor);
        print("floor_plain_copy_ms", frozenMs(&plain, QKeySequence::Copy));
        if (QApplication::clipboard()->text() != selected)
            std::printf("error=the floor copied something else\n");
    }
    return 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writeLongLineLog(const QString &path, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Letters and digits only: no place where a line may break.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray token(length, Qt::Uninitialized);
    for (qint64 i = 0; i < token.size(); ++i)
        token[i] = alphabet[(i * 7 + i / 61) % 62];
    return file.write(logLine(0)) > 0 && file.write(token) == token.size()
        && file.write("\n" + logLine(1)) > 0;
}

// Presses `key` until the caret stops moving; the time of each press as frozenMs() counts it.
std::vector<double> walk(
    QWidget *widget, const QKeySequence &key, const std::function<int()> &caret, int most)
{
    std::vector<double> times;
    for (int before = -1; caret() != before && int(times.size()) < most;) {
        before = caret();
        times.push_back(frozenMs(widget, key));
    }
    return times;
}

int measureLongLine(const QString &path, qint64 length, const QString &self, bool floors)
{
    if (!writeLongLineLog(path, length))
        return 1;
    warmUp();
    const bool shown = showLog(path, "long_open_ms", "long_open_stall_ms", [](LogPane &viewer) {
        LogView *view = viewer.view();
        view->setFocus();
        const auto caret = [view] { return int(view->cursorPosition()); };
        QTest::keySequence(view, QKeySequence::MoveToStartOfDocument);
        const std::vector<double> pages = walk(view, QKeySequence::MoveToNextPage, caret, 100000);
        if (view->cursorPosition() != view->toPlainText().size())
            std::printf("error=page down never reached the end\n");
        print("long_pgdown_keys", double(pages.size()));
        print("long_pgdown_worst_ms", *std::max_element(pages.begin(), pages.end()));
        print("long_pgdown_median_ms", median(pages));
        QTest::keySequence(view, QKeySequence::MoveToStartOfDocument);
        print("long_down_median_ms", median(walk(view, QKeySequence::MoveToNextLine, caret, 200)));
    });
    if (!shown)
        return 1;
    // Right after the text is read, before the line is laid out, a person jumps to the start, to
    // the end and up into the line's last row: the worst stall from opening until it is drawn.
    StallProbe jumpProbe;
    const bool jumped = showLog(
        path, nullptr, nullptr,
        [&jumpProbe](LogPane &viewer) {
            LogView *view = viewer.view();
            view->setFocus();
            QTest::keySequence(view, QKeySequence::MoveToStartOfDocument);
            QTest::keySequence(view, QKeySequence::MoveToEndOfDocument);
            // The log ends with a line feed after a short line.
            QTest::keySequence(view, QKeySequence::MoveToPreviousLine);
            QTest::keySequence(view, QKeySequence::MoveToPreviousLine);
            settle([view] {
                return !view->isLayingOut() && view->isAtEnd()
                    && view->viewport()->rect().contains(view->cursorRect(view->cursorPosition()));
            });
            print("long_jump_stall_ms", jumpProbe.worst);
        },
        Shown::Read);
    if (!jumped)
        return 1;
    if (!floors)
        return 0;

    // The floor may not finish: it runs apart, and gives up after a while.
    QProcess floor;
    floor.start(self, { QStringLiteral("--long-line-floor"), path });
    if (!floor.waitForFinished(120000)) {
        floor.kill();
        floor.waitForFinished();
        std::printf("floor_plain_long_open_ms=-1\n");
        return 0;
    }
    std::printf("%s", floor.readAllStandardOutput().constData());
    return 0;
}

int measureLongLineFloor(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    QPlainTextEdit plain;
    plain.setReadOnly(true);
    plain.resize(600, 405);
    plain.setPlainText(QString::fromUtf8(file.readAll()));
    plain.verticalScrollBar()->setValue(plain.verticalScrollBar()->maximum());
    plain.show();
    if (!QTest::qWaitForWindowExposed(&plain))
        std::printf("error=window never exposed\n");
    QCoreApplication::processEvents();
    print("floor_plain_long_open_ms", clock.nsecsElapsed() / 1e6);
    plain.setFocus();
    plain.moveCursor(QTextCursor::Start);
    const auto caret = [&plain] { return plain.textCursor().position(); };
    print("floor_plain_long_down_median_ms",
        median(walk(&plain, QKeySequence::MoveToNextLine, caret, 200)));
    return 0;
}

// Appends bursts of lines as an agent writes them: a few within a millisecond, then a pause.
class BurstWriter final : public QThread
{
public:
    static constexpr int MostBursts = 1000;
    static constexpr int LinesPerBurst = 4;

    BurstWriter(const QString &path, QElapsedTimer clock, int bursts)
        : bursts(std::min(bursts, MostBursts))
        , path(path)
        , clock(clock)
    { }
    const int bursts;
    qint64 written = 0;
    // When each burst's last line was written, on the shared clock.
    std::atomic<qint64> writtenNs[MostBursts] = {};

    static QByteArray line(int burst, int i) { return logLine(qint64(burst) * LinesPerBurst + i); }

protected:
    void run() override
    {
        for (int burst = 0; burst < bursts; ++burst) {
            for (int i = 0; i < LinesPerBurst; ++i) {
                const QByteArray bytes = line(burst, i);
                append(path, bytes);
                written += bytes.size();
                if (i + 1 < LinesPerBurst)
                    QThread::usleep(700);
            }
            writtenNs[burst] = clock.nsecsElapsed();
            QThread::msleep(60);
        }
    }

private:
    const QString path;
    QElapsedTimer clock;
};

int measureBurst(const QString &path, int bursts)
{
    if (!writeLog(path, 1 << 20))
        return 1;
    const auto follow = [&](QWidget *shown, const std::function<bool(const QByteArray &)> &ends,
                            const std::function<qint64()> &bytesRead, const char *prefix) {
        QElapsedTimer clock;
        clock.start();
        BurstWriter writer(path, clock, bursts);
        std::vector<double> latencies;
        int burst = 0;
        const qint64 readBefore = bytesRead();
        writer.start();
        while (burst < writer.bursts) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const qint64 at = writer.writtenNs[burst];
            if (at > 0 && ends(BurstWriter::line(burst, BurstWriter::LinesPerBurst - 1))) {
                latencies.push_back((clock.nsecsElapsed() - at) / 1e6);
                ++burst;
            }
            if (clock.elapsed() > 60000) {
                std::printf("error=%s: burst %d never shown\n", prefix, burst);
                break;
            }
        }
        writer.wait();
        const qint64 read = bytesRead() - readBefore;
        Q_UNUSED(shown);
        std::printf("%s_shown_median_ms=%.2f\n", prefix, median(latencies));
        std::printf("%s_shown_worst_ms=%.2f\n", prefix,
            latencies.empty() ? -1 : *std::max_element(latencies.begin(), latencies.end()));
        std::printf("%s_read_per_written=%.2f\n", prefix, double(read) / writer.written);
    };
    {
        LogPane viewer(nullptr);
        viewer.resize(ViewerSize);
        LogFollower follower(path, nullptr);
        int restarts = 0;
        QObject::connect(
            &follower, &LogFollower::restarted, &viewer, [&restarts](qint64) { ++restarts; });
        viewer.follow(&follower);
        if (!follower.open())
            return 1;
        follower.start();
        viewer.show();
        if (!QTest::qWaitForWindowExposed(&viewer))
            std::printf("error=window never exposed\n");
        settle([&] { return viewer.view()->isAtEnd(); });
        QTest::qWait(200);
        // A burst counts as shown once its last line is anywhere in what was appended: a loaded
        // machine may let the next burst in before this loop looks.
        const qsizetype loaded = viewer.view()->toPlainText().size();
        follow(
            viewer.view(),
            [&](const QByteArray &line) {
                return viewer.view()->toPlainText().indexOf(QString::fromUtf8(line), loaded) >= 0;
            },
            [&] { return follower.bytesRead(); }, "burst");
        print("burst_restarts", restarts - 1);
    }
    {
        // The floor reads each appended byte once, when told the file changed.
        QFile file(path);
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QPlainTextEdit plain;
        plain.setReadOnly(true);
        plain.resize(600, 405);
        plain.setPlainText(QString::fromUtf8(file.readAll()));
        plain.show();
        if (!QTest::qWaitForWindowExposed(&plain))
            std::printf("error=window never exposed\n");
        QString tail;
        qint64 read = 0;
        QFileSystemWatcher watcher({ path });
        QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &plain, [&] {
            const QByteArray bytes = file.readAll();
            read += bytes.size();
            const QString more = QString::fromUtf8(bytes);
            if (more.isEmpty())
                return;
            plain.moveCursor(QTextCursor::End);
            plain.insertPlainText(more);
            tail = (tail + more).right(4096);
        });
        follow(
            &plain, [&](const QByteArray &line) { return tail.contains(QString::fromUtf8(line)); },
            [&] { return read; }, "floor_plain_burst");
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
    };
    const qint64 bytes = qint64(option(QStringLiteral("--mib"), 10)) << 20;
    const int lines = option(QStringLiteral("--lines"), 20);
    const bool floors = !args.contains(QStringLiteral("--no-floors"));

    const qsizetype floorOnly = args.indexOf(QStringLiteral("--long-line-floor"));
    if (floorOnly >= 0 && floorOnly + 1 < args.size())
        return measureLongLineFloor(args.at(floorOnly + 1));
    const qsizetype writeOnly = args.indexOf(QStringLiteral("--write-log"));
    if (writeOnly >= 0 && writeOnly + 1 < args.size())
        return writeLog(args.at(writeOnly + 1), bytes) ? 0 : 1;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("morvix.log"));
    if (args.contains(QStringLiteral("--long-line")))
        return measureLongLine(path, qint64(option(QStringLiteral("--kib"), 4096)) << 10,
            QCoreApplication::applicationFilePath(), floors);
    if (args.contains(QStringLiteral("--burst")))
        return measureBurst(path, option(QStringLiteral("--bursts"), 100));
    if (!writeLog(path, bytes))
        return 1;
    print("file_mib", bytes / 1048576.0);
    if (args.contains(QStringLiteral("--copy")))
        return measureCopy(path);

    warmUp();

    // The viewer as the log button opens it.
    const long before = residentKib(getpid());
    const bool shown = showLog(path, "open_ms", "stall_ms", [&](LogPane &viewer) {
        QTest::qWait(200);
        print("memory_ratio", (residentKib(getpid()) - before) * 1024.0 / bytes);
        if (!viewer.view()->isAtEnd())
            std::printf("error=the end is not in view\n");

        const auto [cpu, wall] = perLine(
            viewer.view()->viewport(), lines, [&](int i) { return append(path, logLine(i)); },
            [&](int i) {
                return viewer.view()->toPlainText().endsWith(QString::fromUtf8(logLine(i)));
            });
        print("append_cpu_ms", cpu);
        print("append_wall_ms", wall);
        if (!viewer.view()->toPlainText().endsWith(QString::fromUtf8(logLine(lines - 1))))
            std::printf("error=appended lines missing\n");
    });
    if (!shown)
        return 1;
    if (!floors)
        return 0;

    print("floor_browser_open_ms", openBare<QTextBrowser>(path));
    print("floor_plain_open_ms", openBare<QPlainTextEdit>(path));
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly | QIODevice::Text);
        QPlainTextEdit plain;
        plain.setReadOnly(true);
        plain.resize(600, 405);
        plain.setPlainText(QString::fromUtf8(file.readAll()));
        plain.show();
        if (!QTest::qWaitForWindowExposed(&plain))
            std::printf("error=window never exposed\n");
        const auto [cpu, wall] = perLine(
            plain.viewport(), lines,
            [&](int i) {
                plain.appendPlainText(QString::fromUtf8(logLine(i)).chopped(1));
                plain.verticalScrollBar()->setValue(plain.verticalScrollBar()->maximum());
                return true;
            },
            [](int) { return true; });
        print("floor_plain_append_cpu_ms", cpu);
        print("floor_plain_append_wall_ms", wall);
    }
    return 0;
}
