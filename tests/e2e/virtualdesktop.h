#pragma once

#include "ownedprocess.h"
#include "xdisplay.h"

#include <QPoint>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A private X server (Xvfb on the first free display, no TCP) for one test, with a notification
// area on request, and the hands of the person in front of it: xdotool for the keyboard and the
// mouse, the suite's own X connection for looking, closing and focusing.
class VirtualDesktop final
{
public:
    static constexpr int width = 1024;
    static constexpr int height = 768;

    // Why a suite on the virtual desktop cannot run here: the first of its tools (Xvfb, xdotool,
    // trayer) that is not installed; empty when all are.
    static QString missingTools();

    VirtualDesktop() = default;
    VirtualDesktop(const VirtualDesktop &) = delete;
    VirtualDesktop &operator=(const VirtualDesktop &) = delete;

    // Starts the server; false with a reason in errorString() when it cannot.
    bool start();
    // Starts trayer, a panel with a notification area, and waits until it owns the tray.
    bool startNotificationArea();
    QString errorString() const { return error; }

    QString displayName() const { return QStringLiteral(":") + QString::number(number); }
    // The environment for a Qt program on the display as it is: no scaling or style of the
    // user's own.
    static QProcessEnvironment forQtProgram(
        QProcessEnvironment environment, const QString &display);
    XDisplay &x() { return connection; }

    // Runs xdotool against this display; false when it fails or hangs.
    bool xdotool(const QStringList &arguments);
    bool typeText(const QString &text);
    bool pressKeys(const QStringList &keys);
    bool moveMouseTo(const QPoint &point);
    // Presses and releases a mouse button where the pointer is (1 left, 3 right).
    bool click(int button);

    // Saves the whole screen as <dir>/<name>.png and returns the path, empty if it failed.
    QString saveScreenshot(const QString &dir, const QString &name);

private:
    // Members go in reverse order: our X connection first, then the panel, then the server.
    OwnedProcess server;
    OwnedProcess tray;
    XDisplay connection;
    int number = -1;
    QString error;
};
