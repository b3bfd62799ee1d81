/*
 * Exports its slots on a private bus connection and keeps a list of the Notify and
 * CloseNotification calls for tests to read or wait for; the two Get queries leave no entry. The
 * behaviour picked at construction changes only how Notify answers, and the call is recorded in
 * all three cases. start() has to succeed before a client can find the service by name.
 */
#include "fakenotificationservice.h"

#include <QDBusConnectionInterface>
#include <QTest>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

QString uniqueConnectionName()
{
    static int count = 0;
    return QStringLiteral("fake-notifications-%1").arg(++count);
}

} // namespace

FakeNotificationService::FakeNotificationService(Behaviour behaviour)
    : behaviour(behaviour)
    , connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, uniqueConnectionName()))
{ }

FakeNotificationService::~FakeNotificationService()
{
    connection.unregisterObject(objectPath);
    connection.unregisterService(serviceName);
    QDBusConnection::disconnectFromBus(connection.name());
}

bool FakeNotificationService::start()
{
    if (!connection.isConnected()) {
        qWarning("No session bus for the notification service: %s",
            qPrintable(connection.lastError().message()));
        return false;
    }
    // The object goes up before the name is taken, so a client that reacts to the name's new owner
    // already finds the methods there.
    if (!connection.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) {
        qWarning("Cannot register the notification service's object");
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owner
        = connection.interface()->registerService(serviceName,
            QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
    if (!owner.isValid() || owner.value() != QDBusConnectionInterface::ServiceRegistered) {
        qWarning("Another program owns %s on this bus", qPrintable(serviceName));
        return false;
    }
    return true;
}

QList<FakeNotificationService::Call> FakeNotificationService::notifyCalls() const
{
    QList<Call> found;
    for (const Call &call : received) {
        if (call.method == QLatin1String("Notify"))
            found.append(call);
    }
    return found;
}

bool FakeNotificationService::waitForCalls(int count, int timeoutMs) const
{
    // The wait runs the event loop, which is what lets the slots fill the list. The count covers
    // calls since construction, of both recorded kinds: with 2 already there, waiting for one more
    // means passing 3.
    return QTest::qWaitFor([&] { return received.size() >= count; }, timeoutMs);
}

quint32 FakeNotificationService::Notify(const QString &appName, quint32 replacesId,
    const QString &appIcon, const QString &summary, const QString &body, const QStringList &actions,
    const QVariantMap &hints, qint32 expireTimeout)
{
    Call call { QStringLiteral("Notify"), appName, replacesId, appIcon, summary, body, actions,
        hints, expireTimeout, 0 };
    switch (behaviour) {
    case Behaviour::Answer:
        // A replacement keeps the id it names and uses up no new one: a first call with replacesId
        // 0 gets 41, one with replacesId 41 gets 41 again, and the next with 0 gets 42.
        call.id = replacesId != 0 ? replacesId : nextId++;
        break;
    case Behaviour::Fail:
        // Sending the error also tells Qt to drop the slot's return value, so the 0 in call.id is
        // recorded but not sent.
        sendErrorReply(QDBusError::Failed, QStringLiteral("The notification service failed"));
        break;
    case Behaviour::Hang:
        // Qt now sends no reply of its own, and the stored message is not answered later, so the
        // caller waits until its own timeout.
        setDelayedReply(true);
        unanswered.append(message());
        break;
    }
    received.append(call);
    return call.id;
}

void FakeNotificationService::CloseNotification(quint32 id)
{
    Call call;
    call.method = QStringLiteral("CloseNotification");
    call.id = id;
    received.append(call);
}

QStringList FakeNotificationService::GetCapabilities()
{
    return { QStringLiteral("body") };
}

// Qt D-Bus sends the return value first and then the reference parameters as further results, so
// the reply carries four strings.
QString FakeNotificationService::GetServerInformation(
    QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Corvane tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}
