#include "desktopnotification.h"

#include "globals.h"

#include <QPointer>
#include <QSystemTrayIcon>

// Windows: the notification-area icon's message, which Windows turns into a toast. A new message
// replaces the one on screen, so an update in place is just the next message.

namespace {

QPointer<QSystemTrayIcon> &trayIcon()
{
    static QPointer<QSystemTrayIcon> icon;
    return icon;
}

QSystemTrayIcon::MessageIcon messageIcon(DesktopNotification::Urgency urgency)
{
    switch (urgency) {
    case DesktopNotification::Urgency::Low:
    case DesktopNotification::Urgency::Normal:
        return QSystemTrayIcon::Information;
    case DesktopNotification::Urgency::Critical:
        return QSystemTrayIcon::Warning;
    }
    return QSystemTrayIcon::Information;
}

} // namespace

const QString DesktopNotification::applicationId = QStringLiteral(CORVANE_APP_ID);

DesktopNotification::DesktopNotification(QObject *parent)
    : QObject(parent)
{ }

void DesktopNotification::setTrayIcon(QSystemTrayIcon *icon)
{
    trayIcon() = icon;
}

void DesktopNotification::show(const Content &content)
{
    if (closed)
        return;
    QSystemTrayIcon *icon = trayIcon();
    // An icon that is not shown has no balloon to carry the message.
    if (!icon || !icon->isVisible())
        return;
    icon->showMessage(appTitle, content.summary, messageIcon(content.urgency));
}

void DesktopNotification::close()
{
    // Qt cannot take back a toast Windows already shows; it leaves with the next message or by
    // itself. Later updates of this one are dropped as elsewhere.
    closed = true;
}
