#include "tunnelnotifier.h"

#include <QCoreApplication>

namespace {

using Content = DesktopNotification::Content;
using Urgency = DesktopNotification::Urgency;

const QString disconnected = QStringLiteral("network.disconnected");
const QString connected = QStringLiteral("network.connected");
const QString networkError = QStringLiteral("network.error");

Content lostContact()
{
    return { QCoreApplication::translate(
                 "Corvane", "Lost contact with morvix; the VPN state is unknown"),
        networkError, Urgency::Critical };
}

} // namespace

TunnelNotifier::TunnelNotifier(QObject *parent)
    : QObject(parent)
{ }

void TunnelNotifier::attemptStarted(Attempt attempt)
{
    if (attempt != Attempt::Connect)
        return;
    outcomePending = false;
    if (notification)
        notification->close();
}

void TunnelNotifier::attemptSucceeded(Attempt attempt, const QString &profile)
{
    if (!outcomePending || attempt == Attempt::Connect)
        return;
    endEpisode({ QCoreApplication::translate("Corvane", "VPN connection restored: %1").arg(profile),
        connected, Urgency::Normal });
}

void TunnelNotifier::attemptFailed(Attempt attempt, const QString &message)
{
    // A failed reconnect is followed by the full connect, so only the full connect's failure
    // is the end of the story.
    if (!outcomePending || attempt != Attempt::FullConnect)
        return;
    endEpisode({ QCoreApplication::translate("Corvane", "VPN connection lost: %1").arg(message),
        networkError, Urgency::Critical });
}

void TunnelNotifier::tunnelEnded(TunnelEnd reason, const QString &profile)
{
    switch (reason) {
    case TunnelEnd::UserDisconnected:
        return;
    case TunnelEnd::Lost:
        startEpisode(
            { QCoreApplication::translate("Corvane", "VPN connection lost — reconnecting to %1")
                    .arg(profile),
                disconnected, Urgency::Normal },
            true);
        return;
    case TunnelEnd::ClosedByAgent:
        startEpisode({ QCoreApplication::translate("Corvane", "VPN connection closed by morvix"),
                         disconnected, Urgency::Normal },
            false);
        return;
    case TunnelEnd::LinkFailed:
        startEpisode(lostContact(), false);
        return;
    }
}

void TunnelNotifier::linkFailed()
{
    // A reconnect under way dies with the link, so its "reconnecting" must not stay.
    if (outcomePending)
        endEpisode(lostContact());
}

void TunnelNotifier::startEpisode(const Content &content, bool outcomeToTell)
{
    // The previous episode's message is left to the service; an answer still on its way for it
    // must not reach the new one.
    if (notification)
        notification->deleteLater();
    notification = new DesktopNotification(this);
    notification->show(content);
    outcomePending = outcomeToTell;
}

void TunnelNotifier::endEpisode(const Content &content)
{
    outcomePending = false;
    notification->show(content);
}
