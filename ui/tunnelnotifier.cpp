#include "tunnelnotifier.h"

#include <QCoreApplication>

#include <utility>

namespace {

using Content = DesktopNotification::Content;
using Urgency = DesktopNotification::Urgency;

const QString disconnected = QStringLiteral("network.disconnected");
const QString connected = QStringLiteral("network.connected");
const QString networkError = QStringLiteral("network.error");

} // namespace

TunnelNotifier::TunnelNotifier(QObject *parent)
    : QObject(parent)
{ }

void TunnelNotifier::tunnelLost(const QString &profile, bool wasUp, bool userDisconnected)
{
    // Only the loss of a tunnel the user had is news; while an episode runs, a second loss
    // changes nothing that the notification says.
    if (!wasUp || userDisconnected)
        return;
    startEpisode(
        { QCoreApplication::translate("Corvane", "VPN connection lost — reconnecting to %1")
                .arg(profile),
            disconnected, Urgency::Normal },
        Episode::Reconnecting);
}

void TunnelNotifier::tunnelClosed(bool wasUp, bool userDisconnected)
{
    if (!wasUp || userDisconnected)
        return;
    startEpisode({ QCoreApplication::translate("Corvane", "VPN connection closed by morvix"),
                     disconnected, Urgency::Normal },
        Episode::None);
}

void TunnelNotifier::linkFailed(bool wasUp)
{
    // A reconnect under way dies with the link too, so its "reconnecting" must not stay.
    const Content content { QCoreApplication::translate(
                                "Corvane", "Lost contact with morvix; the VPN state is unknown"),
        networkError, Urgency::Critical };
    if (episode != Episode::None)
        updateEpisode(content, Episode::None);
    else if (wasUp)
        startEpisode(content, Episode::None);
}

void TunnelNotifier::connectSent(bool reconnect)
{
    // Only the controller reconnects; a connect is the user's unless it is the announced retry.
    if (reconnect || std::exchange(retryDue, false))
        return;
    episode = Episode::None;
    if (notification)
        notification->close();
}

void TunnelNotifier::retryingWithFullConnect()
{
    retryDue = true;
}

void TunnelNotifier::connectSucceeded(const QString &profile)
{
    if (episode == Episode::None)
        return;
    updateEpisode(
        { QCoreApplication::translate("Corvane", "VPN connection restored: %1").arg(profile),
            connected, Urgency::Normal },
        Episode::None);
}

void TunnelNotifier::connectFailed(bool reconnect, const QString &message)
{
    if (episode == Episode::Reconnecting && reconnect) {
        episode = Episode::FullConnect; // the controller tries a full connect next; nothing to say
        return;
    }
    if (episode == Episode::FullConnect && !reconnect)
        updateEpisode(
            { QCoreApplication::translate("Corvane", "VPN connection lost: %1").arg(message),
                networkError, Urgency::Critical },
            Episode::None);
}

void TunnelNotifier::startEpisode(const Content &content, Episode next)
{
    // The previous episode's message is left to the service; an answer still on its way for it
    // must not reach the new one.
    if (notification)
        notification->deleteLater();
    notification = new DesktopNotification(this);
    retryDue = false;
    updateEpisode(content, next);
}

void TunnelNotifier::updateEpisode(const Content &content, Episode next)
{
    episode = next;
    notification->show(content);
}
