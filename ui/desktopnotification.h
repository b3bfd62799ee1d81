#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

// One message on the desktop's notification service (org.freedesktop.Notifications on the
// session bus), shown once and then updated in place. Every call is asynchronous: a service that
// is missing, broken or hung never holds up the caller, and its failure only costs this message.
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
