#pragma once

#include "desktopnotification.h"

#include <QObject>
#include <QPointer>
#include <QString>

// Tells a user who is not looking at the window what became of the tunnel when it went away
// without being asked to: one desktop notification per episode, updated in place from "lost" to
// "restored" or "lost for good". Nothing the user does is announced, since the window shows it.
//
// The connection controller calls the hooks below once it has done its own work for an event;
// the notifier never talks to the agent.
class TunnelNotifier final : public QObject
{
    Q_OBJECT

public:
    explicit TunnelNotifier(QObject *parent = nullptr);

    // The agent lost the tunnel; the controller reconnects by itself unless the user had asked
    // to disconnect.
    void tunnelLost(const QString &profile, bool wasUp, bool userDisconnected);
    // The agent closed the tunnel, by itself or because the user asked.
    void tunnelClosed(bool wasUp, bool userDisconnected);
    // The link to the agent failed; the controller gives up on it for the rest of the run.
    void linkFailed(bool wasUp);

    // A "connect" or "reconnect" went out. A connect the controller did not start itself means
    // the user took over, and whatever we told them about the tunnel is out of date.
    void connectSent(bool reconnect);
    // The next connect is the controller's own retry after a failed reconnect.
    void retryingWithFullConnect();
    void connectSucceeded(const QString &profile);
    void connectFailed(bool reconnect, const QString &message);

private:
    // Where an episode stands: waiting for the quick reconnect, then for the full connect.
    enum class Episode { None, Reconnecting, FullConnect };

    void startEpisode(const DesktopNotification::Content &content, Episode next);
    void updateEpisode(const DesktopNotification::Content &content, Episode next);

    Episode episode = Episode::None;
    bool retryDue = false;
    // The latest episode's message; it stays until the next episode or the user's own connect.
    QPointer<DesktopNotification> notification;
};
