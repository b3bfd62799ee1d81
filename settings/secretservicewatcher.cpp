#include "secretservicewatcher.h"

#ifdef CORVANE_SECRET_SERVICE_ON_DBUS
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QLibrary>
#endif

SecretServiceWatcher::SecretServiceWatcher(QObject *parent)
    : QObject(parent)
{
#ifdef CORVANE_SECRET_SERVICE_ON_DBUS
    // Without a session bus there is nothing to watch, and no store will come on it.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *watcher = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.secrets"), bus,
        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &newOwner) {
            if (newOwner.isEmpty())
                return;
            forgetSession();
            emit storeAppeared();
        });
#endif
}

void SecretServiceWatcher::forgetSession()
{
#ifdef CORVANE_SECRET_SERVICE_ON_DBUS
    // QtKeychain reaches the store through libsecret, which it loads at run time. libsecret keeps
    // the session it opened with the first store for the life of the process, and a store that
    // has taken the name since knows nothing of it: it refuses every request with "The session
    // does not exist". Dropping libsecret's shared service object makes the next request open a
    // session with the store that is there now; jobs under way keep the object they hold.
    using Disconnect = void (*)();
    const auto disconnect = reinterpret_cast<Disconnect>(
        QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    if (disconnect)
        disconnect();
#endif
}
