/*
 * Runs a private X server with an optional notification area, and operates it with synthetic
 * keyboard and mouse input. start() has to succeed first: it learns the display number and opens
 * the X connection that the tray check and the screenshots use. Input goes through one helper that
 * runs xdotool to its end, so actions happen in the order they are called. The steps that start
 * programs return false on failure and leave the cause in error.
 */
#include "virtualdesktop.h"
#include "waits.h"

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTest>

namespace {

// xdotool's pause between typed characters; the default is fine, stated here for clarity.
const QString typingDelayMs = QStringLiteral("20");

// Tools inherit the caller's environment but see only the given display. WAYLAND_DISPLAY is
// dropped because a toolkit that finds it may open its window in the Wayland session of whoever
// runs the tests.
QProcessEnvironment toolEnvironment(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

} // namespace

// Returns an empty string when all the tools are found, otherwise a message naming the first one
// missing.
QString VirtualDesktop::missingTools()
{
    for (const char *tool : { "Xvfb", "xdotool", "trayer" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed; scripts/setup installs it")
                .arg(QString::fromLatin1(tool));
    }
    return QString();
}

bool VirtualDesktop::start()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        error = QStringLiteral("Xvfb is not installed; scripts/setup installs it");
        return false;
    }
    // -displayfd 1: Xvfb picks the first free display and writes its number to standard output
    // once it accepts connections, so no two suites ever race for a number.
    const QStringList arguments { QStringLiteral("-displayfd"), QStringLiteral("1"),
        QStringLiteral("-screen"), QStringLiteral("0"),
        QStringLiteral("%1x%2x24").arg(width).arg(height), QStringLiteral("-nolisten"),
        QStringLiteral("tcp") };
    if (!server.start(xvfb, arguments, QProcessEnvironment::systemEnvironment())) {
        error = QStringLiteral("Xvfb did not start: ") + server.describe();
        return false;
    }
    // The newline marks the number as complete: output may arrive in pieces, and "1" could be the
    // start of "12". An early exit of the server ends the wait too, rather than using up the whole
    // timeout.
    const bool ready
        = QTest::qWaitFor([this] { return server.output().contains('\n') || server.hasFinished(); },
            Waits::HelperStartMs);
    bool isNumber = false;
    number = server.output().trimmed().toInt(&isNumber);
    // The wait also succeeds when the server has exited, so the number and the running process are
    // both checked before the display is used.
    if (!ready || !isNumber || !server.isRunning()) {
        error = QStringLiteral("Xvfb did not report a display: ") + server.describe();
        return false;
    }
    if (!connection.open(displayName())) {
        error = QStringLiteral("cannot open display %1").arg(displayName());
        return false;
    }
    return true;
}

// Works on its own copy of the environment. Scaling and style settings from the tester's desktop
// are removed since they would change the size and look of windows that tests click on and
// capture.
QProcessEnvironment VirtualDesktop::forQtProgram(
    QProcessEnvironment environment, const QString &display)
{
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char *name : { "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_STYLE_OVERRIDE" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}

bool VirtualDesktop::startNotificationArea()
{
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty()) {
        error = QStringLiteral("trayer is not installed; scripts/setup installs it");
        return false;
    }
    const QStringList arguments { QStringLiteral("--edge"), QStringLiteral("top"),
        QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
        QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
        QStringLiteral("--height"), QStringLiteral("24") };
    if (!tray.start(trayer, arguments, toolEnvironment(displayName()))) {
        error = QStringLiteral("trayer did not start: ") + tray.describe();
        return false;
    }
    // The second look at the tray is needed because the wait also ends when trayer exits without
    // having taken the area.
    if (!QTest::qWaitFor([this] { return connection.hasSystemTray() || tray.hasFinished(); },
            Waits::HelperStartMs)
        || !connection.hasSystemTray()) {
        error = QStringLiteral("trayer did not take the notification area: ") + tray.describe();
        return false;
    }
    return true;
}

bool VirtualDesktop::xdotool(const QStringList &arguments)
{
    OwnedProcess tool;
    if (!tool.start(QStringLiteral("xdotool"), arguments, toolEnvironment(displayName()))) {
        error = QStringLiteral("xdotool did not start: ") + tool.describe();
        return false;
    }
    // Waiting this way keeps the test's own event loop turning while the tool runs. A timeout and
    // a non-zero exit status both count as failure.
    if (!QTest::qWaitFor([&tool] { return tool.hasFinished(); }, Waits::ToolMs)
        || !tool.exitedWith(0)) {
        error = QStringLiteral("xdotool %1 failed: %2").arg(arguments.join(' '), tool.describe());
        return false;
    }
    return true;
}

bool VirtualDesktop::typeText(const QString &text)
{
    return xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), typingDelayMs, text });
}

// Keys are xdotool names, pressed one after another: "shift+Tab" and "space" become "key --delay
// 20 shift+Tab space", a chord followed by a single key.
bool VirtualDesktop::pressKeys(const QStringList &keys)
{
    return xdotool(
        QStringList { QStringLiteral("key"), QStringLiteral("--delay"), typingDelayMs } + keys);
}

bool VirtualDesktop::moveMouseTo(const QPoint &point)
{
    return xdotool(
        { QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()) });
}

bool VirtualDesktop::click(int button)
{
    return xdotool({ QStringLiteral("click"), QString::number(button) });
}

// Returns the path of the written PNG, or an empty string if the directory, the capture or the
// saving fails; error is left untouched. For example, "shots" and "login" give "shots/login.png".
QString VirtualDesktop::saveScreenshot(const QString &dir, const QString &name)
{
    if (!QDir().mkpath(dir))
        return {};
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const QImage image = connection.grabScreen();
    if (image.isNull() || !image.save(path))
        return {};
    return path;
}
