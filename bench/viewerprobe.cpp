// Opens the agent's log in the real program the way a person does and watches it from outside:
// through the X server and /proc, nothing inside the program. It starts the program through the
// end-to-end fixture on a desktop and in a home of its own, with the log where the program looks
// for the agent's, waits for its main window, clicks the About tab and the log button with
// xdotool, and then measures
//   viewer_mapped_ms  click to the viewer's window mapped
//   end_shown_ms      click to the first frame that shows the log's last line where it finally
//                     stays: the bottom of the text, found in the window's pixels (XGetImage)
//   whole_shown_ms    click to the last change of the window: the log read, the progress gone
//   stall_ms          the worst wait for an answer to a _NET_WM_PING sent every 10 ms from the
//                     click until the whole log is shown, the way a window manager tells a hung
//                     window: how long the program could not react (stall_at_ms: when)
//   load_cpu_ms       CPU the program used from the click until the window settled
//   memory_ratio      resident memory added by opening the log, over the log's size
//   append_cpu_ms     CPU per line appended to the log (all threads, /proc/PID/task/*/schedstat),
//                     less what the idle program uses in the same time
//   append_wall_ms    a line written to the log until the window's pixels show it, the median
// Output: one "key=value" line per figure, "error=..." when something did not happen.
//     viewerprobe --log PATH --about X,Y --button X,Y [--lines N]
// The log at PATH is moved into the program's temporary directory.

#include "endtoendfixture.h"
#include "procfs.h"

#include <QCoreApplication>
#include <QFile>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::uint64_t>;

// Rows of the text that tell which line sits at the bottom: a few wrapped rows of the last line.
constexpr int BandRows = 48;
// The window counts as settled once it has not changed for this long.
constexpr int SettledMs = 1500;

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void fail(const char *what)
{
    std::printf("error=%s\n", what);
    std::fflush(stdout);
}

bool appendLine(const std::string &path, int number)
{
    const std::string line = "2026-12-16 21:00:00 [info] bench: appended line "
        + std::to_string(number) + " of the benchmark, seq=" + std::to_string(number * 7919) + "\n";
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    const bool written = fd >= 0 && write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (fd >= 0)
        close(fd);
    return written;
}

class Probe
{
public:
    explicit Probe(const QString &name)
        : display(XOpenDisplay(qPrintable(name)))
    {
        if (!display) {
            std::fprintf(stderr, "viewerprobe: cannot open the X display\n");
            std::exit(2);
        }
        root = DefaultRootWindow(display);
        protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        ping = XInternAtom(display, "_NET_WM_PING", False);
        // Maps of top-level windows, and the answers to pings, which go to the root window.
        XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
        XSync(display, False);
    }

    // Handles what the X server sent; returns a newly mapped top-level window, if any.
    Window poll()
    {
        Window mapped = 0;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect
                && event.xmap.event == root)
                mapped = event.xmap.window;
            if (event.type == ClientMessage && event.xclient.message_type == protocols
                && Atom(event.xclient.data.l[0]) == ping) {
                const auto sent = pings.find(event.xclient.data.l[1]);
                if (sent != pings.end()) {
                    if (msSince(sent->second) > worstPing) {
                        worstPing = msSince(sent->second);
                        worstPingSent = sent->second;
                    }
                    pings.erase(sent);
                }
            }
        }
        return mapped;
    }

    // Waits up to `ms` for the X server, pinging `target` every 10 ms meanwhile.
    Window wait(double ms, Window target)
    {
        const auto until = Clock::now() + std::chrono::microseconds(long(ms * 1000));
        Window mapped = 0;
        do {
            if (target && pinging && msSince(lastPing) >= 10)
                sendPing(target);
            if (Window window = poll())
                mapped = window;
            if (mapped)
                return mapped;
            // The fixture reads the program's output as it comes, so a chatty program never
            // blocks on a full pipe.
            QCoreApplication::processEvents();
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(ConnectionNumber(display), &readable);
            timeval timeout { 0, 1000 };
            select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &timeout);
        } while (Clock::now() < until);
        return mapped;
    }

    // A hash of each row of the window's text, leaving out the borders and the scroll bar.
    Rows capture(Window window)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 60)
            return {};
        const int left = 8;
        const int width = attributes.width - 30 - left;
        XImage *image
            = XGetImage(display, window, left, 0, width, attributes.height, AllPlanes, ZPixmap);
        if (!image)
            return {};
        Rows rows(attributes.height);
        for (int y = 0; y < attributes.height; ++y) {
            const auto *pixel
                = reinterpret_cast<const unsigned char *>(image->data + y * image->bytes_per_line);
            std::uint64_t hash = 1469598103934665603ull;
            for (int x = 0; x < width * image->bits_per_pixel / 8; ++x)
                hash = (hash ^ pixel[x]) * 1099511628211ull;
            rows[y] = hash;
        }
        XDestroyImage(image);
        return rows;
    }

    void startPinging()
    {
        pinging = true;
        worstPing = 0;
        pings.clear();
    }
    // The worst answer so far; a ping still unanswered counts with how long it has waited.
    double stopPinging()
    {
        pinging = false;
        for (const auto &[number, sent] : pings)
            worstPing = std::max(worstPing, msSince(sent));
        pings.clear();
        return worstPing;
    }

private:
    void sendPing(Window target)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping);
        event.xclient.data.l[1] = ++pingNumber;
        event.xclient.data.l[2] = long(target);
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
        lastPing = Clock::now();
        pings[pingNumber] = lastPing;
    }

    Display *display;
    Window root;
    Atom protocols;
    Atom ping;
    bool pinging = false;
    long pingNumber = 0;
    Clock::time_point lastPing;
    std::map<long, Clock::time_point> pings;
    double worstPing = 0;

public:
    // When the worst wait began.
    Clock::time_point worstPingSent;
};

// The rows just above the bottom of the text: found as the lowest blank text row (the margin
// under the last line), then up past the blank rows to the last line's lowest ink.
Rows bottomBand(const Rows &rows, std::uint64_t blank)
{
    int y = int(rows.size()) - 1;
    while (y >= 0 && rows[y] != blank)
        --y;
    while (y >= 0 && rows[y] == blank)
        --y;
    if (y < 0)
        return {};
    return Rows(rows.begin() + std::max(0, y - BandRows + 1), rows.begin() + y + 1);
}

// The hash of a blank text row: the most frequent row of a window showing text.
std::uint64_t blankRow(const Rows &rows)
{
    std::map<std::uint64_t, int> count;
    for (std::uint64_t row : rows)
        ++count[row];
    return std::max_element(count.begin(), count.end(), [](const auto &a, const auto &b) {
        return a.second < b.second;
    })->first;
}

std::pair<int, int> point(const char *text)
{
    int x = 0;
    int y = 0;
    std::sscanf(text, "%d,%d", &x, &y);
    return { x, y };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::string log;
    std::pair<int, int> about;
    std::pair<int, int> button;
    int lines = 20;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        if (std::strcmp(argv[first], "--log") == 0)
            log = argv[first + 1];
        else if (std::strcmp(argv[first], "--about") == 0)
            about = point(argv[first + 1]);
        else if (std::strcmp(argv[first], "--button") == 0)
            button = point(argv[first + 1]);
        else if (std::strcmp(argv[first], "--lines") == 0)
            lines = std::atoi(argv[first + 1]);
    }
    if (first != argc || log.empty()) {
        std::fprintf(
            stderr, "usage: viewerprobe --log PATH --about X,Y --button X,Y [--lines N]\n");
        return 2;
    }

    // The fixture ends the program when it goes; on a failure it first tells what the program
    // last said.
    EndToEndFixture e2e;
    const auto finish = [&e2e](int code) {
        if (code != 0)
            e2e.dump(QStringLiteral("viewerprobe-failed"));
        return code;
    };
    if (!e2e.start(EndToEndFixture::Desktop::X)) {
        fail(e2e.reason());
        return 1;
    }
    const QString shown = e2e.clientTempDir() + QStringLiteral("/morvix.log");
    if (!QFile::rename(QString::fromStdString(log), shown)) {
        fail("cannot move the log where the program reads it");
        return 1;
    }
    log = QFile::encodeName(shown).toStdString();
    struct stat file = {};
    if (stat(log.c_str(), &file) != 0 || file.st_size == 0) {
        fail("no log to open");
        return 1;
    }

    Probe probe(e2e.desktop().displayName());
    if (!e2e.startClient()) {
        fail(e2e.reason());
        return 1;
    }
    const pid_t pid = pid_t(e2e.client().pid());
    const auto xdotool
        = [&e2e](const QStringList &arguments) { return e2e.desktop().xdotool(arguments); };
    const Window main = probe.wait(Waits::ProgramStartMs, 0);
    if (!main) {
        fail("the main window never mapped");
        return finish(1);
    }
    const QString window = QString::number(main);
    // Settled after start-up, on the About tab, the pointer on the log button.
    probe.wait(1000, 0);
    if (!xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
            QString::number(about.first), QString::number(about.second), QStringLiteral("click"),
            QStringLiteral("1") })) {
        fail("xdotool failed");
        return finish(1);
    }
    probe.wait(500, 0);
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
        QString::number(button.first), QString::number(button.second) });
    probe.wait(300, 0);
    const long residentBefore = residentKib(pid);

    const double cpuBeforeClick = cpuMs(pid);
    const auto clicked = Clock::now();
    probe.startPinging();
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    const Window viewer = probe.wait(Waits::ActionMs, main);
    if (!viewer) {
        fail("the log viewer never mapped");
        return finish(1);
    }
    const double mappedMs = msSince(clicked);

    // Every change of the window, until it stays the same.
    std::vector<std::pair<double, Rows>> frames;
    while (frames.empty() || msSince(clicked) - frames.back().first < SettledMs) {
        Rows rows = probe.capture(viewer);
        if (!rows.empty() && (frames.empty() || rows != frames.back().second))
            frames.emplace_back(msSince(clicked), std::move(rows));
        probe.wait(10, viewer);
        if (msSince(clicked) > Waits::BenchmarkLoadMs) {
            fail("the log viewer never settled");
            return finish(1);
        }
    }
    const double stallMs = probe.stopPinging();
    const double loadCpuMs = cpuMs(pid) - cpuBeforeClick;
    const double stallAtMs
        = std::chrono::duration<double, std::milli>(probe.worstPingSent - clicked).count();
    const Rows &final = frames.back().second;
    const std::uint64_t blank = blankRow(final);
    const Rows end = bottomBand(final, blank);
    double endShownMs = -1;
    for (const auto &[ms, rows] : frames)
        if (!end.empty() && bottomBand(rows, blank) == end) {
            endShownMs = ms;
            break;
        }
    if (endShownMs < 0)
        fail("the end of the log was never seen");
    const double wholeShownMs = frames.back().first;
    const double memoryRatio = (residentKib(pid) - residentBefore) * 1024.0 / file.st_size;

    // Appended lines: the idle program's CPU first, then the same time with a line every 100 ms.
    const double idleBefore = cpuMs(pid);
    probe.wait(100.0 * lines, 0);
    const double idleCpu = cpuMs(pid) - idleBefore;
    std::vector<double> walls;
    const double cpuBefore = cpuMs(pid);
    for (int i = 0; i < lines; ++i) {
        const Rows before = bottomBand(probe.capture(viewer), blank);
        const auto written = Clock::now();
        if (!appendLine(log, i)) {
            fail("cannot append to the log");
            return finish(1);
        }
        double wall = -1;
        while (msSince(written) < Waits::ActionMs) {
            probe.wait(2, 0);
            if (bottomBand(probe.capture(viewer), blank) != before) {
                wall = msSince(written);
                break;
            }
        }
        if (wall < 0) {
            fail("an appended line never showed");
            return finish(1);
        }
        walls.push_back(wall);
        probe.wait(100 - msSince(written), 0);
    }
    const double appendCpu = (cpuMs(pid) - cpuBefore - idleCpu) / lines;
    std::sort(walls.begin(), walls.end());

    std::printf("viewer_mapped_ms=%.1f\nend_shown_ms=%.1f\nwhole_shown_ms=%.1f\nstall_ms=%.1f\n"
                "stall_at_ms=%.1f\nload_cpu_ms=%.1f\nmemory_ratio=%.2f\nappend_cpu_ms=%.2f\nappend_"
                "wall_ms=%.1f\n",
        mappedMs, endShownMs, wholeShownMs, stallMs, stallAtMs, loadCpuMs, memoryRatio, appendCpu,
        walls[walls.size() / 2]);
    std::fflush(stdout);
    return finish(0);
}
