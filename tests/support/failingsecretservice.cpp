/*
 * Registers one virtual object at the root of a private bus connection, so calls to its paths
 * arrive in handleMessage(), which replies with an error at once or, between holdAnswers() and
 * releaseAnswers(), parks the message in a list. start() has to come first: it puts up the objects
 * and then takes the name. stop() gives back only the name; the destructor also removes the
 * objects and drops the connection.
 */
#include "failingsecretservice.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <utility>

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.secrets");

// Qt hands back the existing connection when connectToBus() is given a name it knows, so each
// service needs a new name to get a connection of its own.
QString uniqueConnectionName()
{
    static int count = 0;
    return QStringLiteral("failing-secret-service-%1").arg(++count);
}

} // namespace

const QString FailingSecretService::ErrorText
    = QStringLiteral("The keyring is not ready to serve requests");

FailingSecretService::FailingSecretService()
    : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, uniqueConnectionName()))
{ }

FailingSecretService::~FailingSecretService()
{
    stop();
    connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(connection.name());
}

bool FailingSecretService::start()
{
    if (!connection.isConnected()) {
        qWarning("No session bus for the failing Secret Service: %s",
            qPrintable(connection.lastError().message()));
        return false;
    }
    if (!connection.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath)) {
        qWarning("Cannot register the failing Secret Service's objects");
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owner
        = connection.interface()->registerService(ServiceName,
            QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
    if (!owner.isValid() || owner.value() != QDBusConnectionInterface::ServiceRegistered) {
        qWarning("Another program owns %s on this bus", qPrintable(ServiceName));
        return false;
    }
    owning = true;
    return true;
}

bool FailingSecretService::stop()
{
    // The destructor calls this again after a test has stopped the service; without ownership
    // there is nothing to give up, which counts as success.
    if (!owning)
        return true;
    owning = false;
    // A synchronous call: once it returns, the bus has given the name up.
    return connection.interface()->unregisterService(ServiceName).value();
}

QString FailingSecretService::introspect(const QString &) const
{
    return {};
}

void FailingSecretService::holdAnswers()
{
    holding = true;
}

int FailingSecretService::releaseAnswers()
{
    holding = false;
    // The list is emptied and holding cleared before the replies go out, so a second release finds
    // nothing and returns 0.
    const QList<QDBusMessage> waiting = std::exchange(held, {});
    for (const QDBusMessage &message : waiting)
        connection.send(message.createErrorReply(QDBusError::Failed, ErrorText));
    return int(waiting.size());
}

bool FailingSecretService::handleMessage(
    const QDBusMessage &message, const QDBusConnection &connection)
{
    if (holding) {
        message.setDelayedReply(true);
        held.append(message);
        return true;
    }
    connection.send(message.createErrorReply(QDBusError::Failed, ErrorText));
    return true;
}
