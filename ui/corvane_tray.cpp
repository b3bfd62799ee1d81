#include "corvane.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>

void Corvane::createTrayActions()
{
    actionConnect = new QAction(tr("Connect Gateway"), this);
    actionDisconnect = new QAction(tr("Disconnect Gateway"), this);
    actionShowPanel = new QAction(tr("Show Panel"), this);
    actionQuit = new QAction(tr("Quit"), this);

    connect(actionConnect, &QAction::triggered, this, &Corvane::connectVPN);
    connect(actionDisconnect, &QAction::triggered, this, &Corvane::disconnectVPN);
    connect(actionShowPanel, &QAction::triggered, this, &QWidget::showNormal);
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
}

void Corvane::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The context menu opens by itself; only a plain click brings the window back.
    if (reason == QSystemTrayIcon::Trigger)
        showNormal();
}

void Corvane::closeEvent(QCloseEvent *event)
{
    if (!vpnUp) {
        QCoreApplication::quit();
        return;
    }
    // A tunnel is up: keep the program running and within reach, hidden into the tray. Without a
    // notification area a hidden window could only come back by starting the program again, so
    // there it goes to the taskbar instead. On the way out the window goes: Qt closes every
    // window before it quits, and one that refuses stops the quit.
    if (quitRequested || QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        event->accept();
    } else {
        event->ignore();
        showMinimized();
    }
    if (trayIcon && !trayIcon->isVisible())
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
}

void Corvane::quitFromTray()
{
    quitRequested = true;
    close();
    if (vpnUp)
        QCoreApplication::quit();
}
