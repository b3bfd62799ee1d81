#include "corvane.h"
#include "ui_corvane.h"

#include "desktopnotification.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>

namespace {

// Qt names its Wayland platforms "wayland", "wayland-egl" and so on.
bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

void Corvane::createTrayActions()
{
    actionConnect = new QAction(tr("Connect Gateway"), this);
    actionDisconnect = new QAction(tr("Disconnect Gateway"), this);
    actionShowPanel = new QAction(tr("Show Panel"), this);
    actionQuit = new QAction(tr("Quit"), this);

    connect(actionConnect, &QAction::triggered, this, &Corvane::connectVPN);
    connect(actionDisconnect, &QAction::triggered, this, &Corvane::disconnectVPN);
    connect(actionShowPanel, &QAction::triggered, this, [this] { bringForward({}); });
    connect(actionQuit, &QAction::triggered, this, &Corvane::quitFromTray);
}

void Corvane::createTray()
{
    trayMenu = new QMenu(this);
    trayMenu->addAction(actionConnect);
    trayMenu->addAction(actionDisconnect);
    trayMenu->addSeparator();
    trayMenu->addAction(actionShowPanel);
    trayMenu->addSeparator();
    trayMenu->addAction(actionQuit);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayMenu);
    trayIcon->setIcon(iconNotConnected);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &Corvane::onTrayActivated);
#ifdef Q_OS_WIN
    // Windows shows an application's notifications as its tray icon's messages.
    DesktopNotification::setTrayIcon(trayIcon);
#endif
}

void Corvane::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The context menu opens by itself; only a plain click brings the window back.
    if (reason == QSystemTrayIcon::Trigger)
        bringForward({});
}

void Corvane::closeEvent(QCloseEvent *event)
{
    if (!vpnUp) {
        QCoreApplication::quit();
        return;
    }
    // A tunnel is up: keep the program running and within reach, hidden into the tray. Without a
    // notification area a hidden window could only come back by starting the program again, so
    // on X11 it goes to the taskbar instead, from where the program can restore it. On Wayland it
    // stays as it is: the protocol has no way to undo a minimise and Qt forgets the state at
    // once, so nothing could bring it back but the user. On the way out the window goes: Qt
    // closes every window before it quits, and one that refuses stops the quit.
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (quitRequested || trayAvailable) {
        hide();
        event->accept();
    } else {
        event->ignore();
        if (!onWayland()) {
            showMinimized();
        } else if (!closingOnConnect) {
            // The close is refused on purpose; without a word it looks as if the button broke.
            // Minimise on connect comes here too, and the status line then keeps what the
            // connect said.
            ui->statusBar->setText(
                tr("The window stays open while the tunnel is up; disconnect first to close it"));
        }
    }
    // On X11 the icon waits for a notification area that comes later. Qt has that fallback for
    // X11 alone, and on Wayland it only warns.
    if (trayIcon && !trayIcon->isVisible() && (trayAvailable || !onWayland()))
        trayIcon->show();
}

void Corvane::bringBackIntoView()
{
    // Undoes what the close handler does with a tunnel up: hiding into the tray or, where
    // there is no tray, minimising in its place. A window the user minimised beside a tray
    // stays as it is.
    if (isHidden())
        show();
    else if (isMinimized() && !QSystemTrayIcon::isSystemTrayAvailable())
        showNormal();
    activate({});
}

void Corvane::bringForward(const QByteArray &activationToken)
{
    showNormal();
    activate(activationToken);
}

void Corvane::activate(const QByteArray &activationToken)
{
    // A Wayland compositor neither raises nor focuses a window on its own say: it wants a token
    // from whoever the user acted on, such as a launcher. Qt's Wayland plugin takes that token
    // from XDG_ACTIVATION_TOKEN when the window asks to be activated, and clears it after use.
    // On X11 the window comes back as it always has.
    if (!onWayland())
        return;
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    raise();
    activateWindow();
}

void Corvane::quitFromTray()
{
    quitRequested = true;
    close();
    if (vpnUp)
        QCoreApplication::quit();
}
