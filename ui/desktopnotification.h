#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;
class QSystemTrayIcon;

// One message about the tunnel, shown once and then updated in place.
//
// On the free desktops it goes to the notification service (org.freedesktop.Notifications on the
// session bus). Every call is asynchronous: a service that is missing, broken or hung never holds
// up the caller, and its failure only costs this message.
//
// Windows has no such service: an application's notifications are the messages of its icon in
// the notification area, which Windows shows as toasts under the Start-menu entry's app id.
class DesktopNotification final : public QObject
{
    Q_OBJECT

public:
    // The values of the service's "urgency" hint.
    enum class Urgency : uchar { Low = 0, Normal = 1, Critical = 2 };

    struct Content
    {
        QString summary; // plain text: the service never reads markup in a summary
        QString category; // one of the service's standard categories, such as "network.connected"
        Urgency urgency = Urgency::Normal;
    };

    // The application id: the name of our icon and of our desktop entry, by which the desktop
    // lets a user mute us.
    static const QString applicationId;

    explicit DesktopNotification(QObject *parent = nullptr);

    // Shows the content, in place of what this notification showed before.
    void show(const Content &content);
    // Takes the notification off the screen; later updates are dropped.
    void close();

#ifdef Q_OS_WIN
    // The icon whose messages carry the notifications; none, and nothing is shown.
    static void setTrayIcon(QSystemTrayIcon *icon);
#endif

private:
    void notify(const Content &content);
    void sendClose();
    void onNotifyAnswered(QDBusPendingCallWatcher *call);

    quint32 id = 0; // the service's id, once it has answered
    bool waiting = false; // a Notify is on its way; updates wait for its id
    std::optional<Content> pending; // the newest update held while waiting
    bool closed = false;
    bool failed = false;
};
