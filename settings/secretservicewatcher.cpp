#include "secretservicewatcher.h"

#ifdef CORVANE_SECRET_SERVICE_ON_DBUS
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QLibrary>

namespace {

const QString SecretService = QStringLiteral("org.freedesktop.secrets");

} // namespace
#endif

SecretServiceWatcher::SecretServiceWatcher(QObject *parent)
    : QObject(parent)
{
#ifdef CORVANE_SECRET_SERVICE_ON_DBUS
    // Without a session bus there is nothing to watch, and no store will come on it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // QtKeychain talks to KWallet under KWallet's own names on KDE, and to the Secret Service
    // elsewhere. A store of the other kind coming up costs no more than a few reads.
    auto *watcher = new QDBusServiceWatcher(this);
    watcher->setConnection(bus);
    watcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    watcher->setWatchedServices({ SecretService, QStringLiteral("org.kde.kwalletd5"),
        QStringLiteral("org.kde.kwalletd6") });
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &service, const QString &, const QString &newOwner) {
            if (newOwner.isEmpty())
                return;
            if (service == SecretService)
                forgetSession();
            emit storeMayServe();
        });
    // A keyring unlocked in place keeps its owner; the Secret Service then tells that one of its
    // collections changed. QtDBus takes signals from the bus by slot name only.
    bus.connect(SecretService, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("CollectionChanged"), this,
        SLOT(collectionChanged()));
#endif
}

void SecretServiceWatcher::collectionChanged()
{
    emit storeMayServe();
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
