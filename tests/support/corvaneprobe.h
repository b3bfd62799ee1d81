#pragma once

#include "corvane.h"

#include <QAction>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

class DetailDialog;
class JsonRpcWebSocketClient;
class ProfileManager;

// The one way tests reach into the main window: what a person cannot see directly but a test
// must, named for what it is rather than for the member that holds it.
struct CorvaneProbe final
{
    static bool tunnelUp(const Corvane *window) { return window->vpnUp; }
    static JsonRpcWebSocketClient *link(const Corvane *window) { return window->rpc; }
    static DetailDialog *detailDialog(const Corvane *window) { return window->detailDialog; }
    static ProfileManager *profileManager(const Corvane *window) { return window->profileManager; }
    static QTimer &statusTimer(Corvane *window) { return window->statusTimer; }

    static QSystemTrayIcon *tray(const Corvane *window) { return window->trayIcon; }
    static QAction *trayConnect(const Corvane *window) { return window->actionConnect; }
    static QAction *trayDisconnect(const Corvane *window) { return window->actionDisconnect; }
    static QAction *trayShowPanel(const Corvane *window) { return window->actionShowPanel; }
    static QAction *trayQuit(const Corvane *window) { return window->actionQuit; }
    static QIcon connectedIcon(const Corvane *window) { return window->iconConnected; }
    static QIcon notConnectedIcon(const Corvane *window) { return window->iconNotConnected; }
    static QIcon connectingIcon(const Corvane *window) { return window->iconConnecting; }

    // The step the window runs once, shortly after it is first shown.
    static void runFirstShowStep(Corvane *window) { window->afterShowOneTime(); }
    // What the window does when the application is about to quit.
    static void aboutToQuit(Corvane *window) { window->onAboutToQuit(); }
};
