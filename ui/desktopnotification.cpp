#include "desktopnotification.h"

#include "globals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

namespace {

Q_LOGGING_CATEGORY(lcNotifications, "corvane.notifications", QtInfoMsg)

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// Let the service decide how long a message stays.
constexpr qint32 serverDefaultTimeout = -1;

QDBusMessage methodCall(const QString &method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

} // namespace

const QString DesktopNotification::applicationId = QStringLiteral(CORVANE_APP_ID);

DesktopNotification::DesktopNotification(QObject *parent)
    : QObject(parent)
{ }

void DesktopNotification::show(const Content &content)
{
    if (closed || failed)
        return;
    // A second Notify before the first has answered would open a second message instead of
    // replacing the first, so the newest update waits for the id.
    if (waiting) {
        pending = content;
        return;
    }
    notify(content);
}

void DesktopNotification::close()
{
    if (closed)
        return;
    closed = true;
    pending.reset();
    // While a Notify is on its way, its answer brings the id to close.
    if (!waiting)
        sendClose();
}

void DesktopNotification::notify(const Content &content)
{
    const QVariantMap hints {
        { QStringLiteral("category"), content.category },
        { QStringLiteral("desktop-entry"), applicationId },
        // The desktop notification service reads urgency only as a byte.
        { QStringLiteral("urgency"), QVariant::fromValue(uchar(content.urgency)) },
    };
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    call << appTitle << id << applicationId << content.summary << QString() << QStringList()
         << hints << serverDefaultTimeout;
    waiting = true;
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotification::onNotifyAnswered);
}

void DesktopNotification::sendClose()
{
    if (id == 0)
        return;
    QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
    call << id;
    // Nothing to do with the answer: a message that is gone already is just as well.
    call.setAutoStartService(false);
    QDBusConnection::sessionBus().send(call);
}

void DesktopNotification::onNotifyAnswered(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    waiting = false;
    const QDBusPendingReply<quint32> reply = *call;
    if (reply.isError()) {
        // No service, or one that fails: the user sees nothing, and asking again would only
        // repeat the failure.
        failed = true;
        pending.reset();
        qCDebug(
            lcNotifications, "No desktop notification: %s", qPrintable(reply.error().message()));
        return;
    }
    id = reply.value();
    if (closed) {
        sendClose();
        return;
    }
    if (pending) {
        const Content next = *pending;
        pending.reset();
        notify(next);
    }
}
