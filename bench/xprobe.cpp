// Watches a program start the way a person sees it: through the X server. It starts the command,
// waits until the X server maps its first top-level window, then lets it settle and reads its
// resident memory and open descriptors from /proc. Prints one line:
//     mapped_ms=<start to map> rss_kib=<resident memory> fds=<open descriptors> pid=<pid>
// With --keep the program is left running (its pid printed) for later input; otherwise it is
// ended. `xprobe --wait-map` instead prints the wall-clock time in microseconds at which the next
// window is mapped anywhere on the display, after printing "ready" once it listens. With --title
// only a window whose title begins with the given text counts.

#include "procfs.h"
#include "waits.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Whether a window's title begins with `prefix`; any window does for an empty one.
bool titled(Display *display, Window window, const std::string &prefix)
{
    if (prefix.empty())
        return true;
    char *name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return false;
    const bool matches = std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
    XFree(name);
    return matches;
}

// Waits for a MapNotify of a top-level window, at most `timeoutMs`, whose title begins with
// `title` when one is given; false on timeout.
bool waitForMap(Display *display, int timeoutMs, const std::string &title = {})
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect
                && titled(display, event.xmap.window, title))
                return true;
        }
        usleep(200);
    }
    return false;
}

Display *openWatching()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xprobe: cannot open the X display\n");
        std::exit(2);
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    return display;
}

} // namespace

int main(int argc, char **argv)
{
    int settleMs = 1000;
    bool keep = false;
    // Under Wine other windows map first (its notification area for a tray icon): the program's
    // own is known by its title.
    std::string title;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
        if (std::strcmp(argv[first], "--wait-map") == 0) {
            Display *display = openWatching();
            std::printf("ready\n");
            std::fflush(stdout);
            if (!waitForMap(display, Waits::ProgramStartMs))
                return 1;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("%lld\n",
                (long long)std::chrono::duration_cast<std::chrono::microseconds>(now).count());
            return 0;
        }
        if (std::strcmp(argv[first], "--keep") == 0)
            keep = true;
        else if (std::strncmp(argv[first], "--settle=", 9) == 0)
            settleMs = std::atoi(argv[first] + 9);
        else if (std::strncmp(argv[first], "--title=", 8) == 0)
            title = argv[first] + 8;
    }
    if (first >= argc) {
        std::fprintf(stderr,
            "usage: xprobe [--settle=MS] [--keep] [--title=PREFIX] -- COMMAND...\n"
            "       xprobe --wait-map\n");
        return 2;
    }

    Display *display = openWatching();
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (keep) {
            // A program left running must not hold the caller's output open.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[first], argv + first);
        _exit(127);
    }
    const bool mapped = waitForMap(display, Waits::ProgramStartMs, title);
    const double mappedMs
        = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    usleep(useconds_t(settleMs) * 1000);
    std::printf("mapped_ms=%.1f rss_kib=%ld fds=%d pid=%d\n", mapped ? mappedMs : -1.0,
        residentKib(pid), openDescriptors(pid), int(pid));
    std::fflush(stdout);
    if (!keep) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return mapped ? 0 : 1;
}
