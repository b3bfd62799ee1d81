#pragma once

#include "ownedprocess.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class UserAccount;

// A headless sway for one test, run by the test's ordinary account (sway refuses root), with no
// screen, no input devices and no XWayland. Its IPC tells what a person would see of a window;
// the account's launcher stands in for asking it for activation tokens.
class WaylandDesktop final
{
public:
    // What sway shows of one program's window. A window that is not mapped is not there at all.
    struct View
    {
        bool mapped = false;
        bool visible = false;
        bool focused = false;
    };

    // Why the suite cannot run here: the first tool that is not installed; empty when all are.
    static QString missingTools();

    explicit WaylandDesktop(const UserAccount &account);
    WaylandDesktop(const WaylandDesktop &) = delete;
    WaylandDesktop &operator=(const WaylandDesktop &) = delete;

    // Starts sway and waits for its display and IPC sockets; false with a reason when it cannot.
    bool start();
    QString errorString() const { return error; }

    // The account's environment for a Qt program on this display.
    QProcessEnvironment clientEnvironment() const;

    // The window of the program with this application id, as sway has it now.
    View view(const QString &appId);
    // Runs a sway command ("workspace 2", "[app_id=x] kill"); true when sway did it.
    bool command(const QString &command);
    // A fresh activation token from the compositor, as a launcher gets one; empty on failure.
    QString activationToken();

private:
    bool fail(const QString &why);
    // Runs a program as the account to its end; its standard output, or a null array on failure.
    QByteArray run(const QString &program, const QStringList &arguments);

    const UserAccount &account;
    OwnedProcess compositor;
    QString waylandDisplay;
    QString ipcSocket;
    QString error;
};
