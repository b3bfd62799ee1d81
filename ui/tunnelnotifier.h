#pragma once

#include "desktopnotification.h"
#include "tunnelevents.h"

#include <QObject>
#include <QPointer>
#include <QString>

// Tells a user who is not looking at the window what became of the tunnel when it went away
// without being asked to: one desktop notification per episode, updated in place from "lost" to
// "restored" or "lost for good". Nothing the user does is announced, since the window shows it.
//
// The connection controller says what happened once it has done its own work for an event; the
// notifier never talks to the agent and keeps no copy of the controller's retries.
class TunnelNotifier final : public QObject
{
    Q_OBJECT

public:
    explicit TunnelNotifier(QObject *parent = nullptr);

    // A connect went out. The user's own means the user took over, and whatever we told them
    // about the tunnel is out of date.
    void attemptStarted(Attempt attempt);
    // `profile` names the profile the tunnel is made from.
    void attemptSucceeded(Attempt attempt, const QString &profile);
    void attemptFailed(Attempt attempt, const QString &message);

    // A tunnel made from `profile` was up and went down.
    void tunnelEnded(TunnelEnd reason, const QString &profile);
    // The link to the agent failed while no tunnel was up.
    void linkFailed();

private:
    void startEpisode(const DesktopNotification::Content &content, bool outcomeToTell);
    void endEpisode(const DesktopNotification::Content &content);

    // The episode's notification says "reconnecting", and the controller's own attempts decide
    // what it says next.
    bool outcomePending = false;
    // The latest episode's message; it stays until the next episode or the user's own connect.
    QPointer<DesktopNotification> notification;
};
