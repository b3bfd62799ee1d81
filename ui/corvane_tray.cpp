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
    // A tunnel is up: keep the program reachable from the tray instead of ending it.
    hide();
    event->accept();
    if (trayIcon && !trayIcon->isVisible())
        trayIcon->show();
}

void Corvane::quitFromTray()
{
    close();
    if (vpnUp)
        QCoreApplication::quit();
}
