// A stand-in for a desktop's notification area on the session bus: the StatusNotifierWatcher
// with one host registered, which is what Qt looks for before it puts a tray icon there. It
// reports on standard output, one line per event:
//   ready                        the watcher owns its name
//   registered <service>         a program put its icon in the area
//   gone <service>               that program's icon went away
//   activated <service>          the icon was clicked, on the "activate" command
// and reads commands on standard input: "activate" clicks the last icon registered.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

void report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

class Watcher final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit Watcher(QObject *parent)
        : QObject(parent)
        , watcher(new QDBusServiceWatcher(this))
    {
        watcher->setConnection(QDBusConnection::sessionBus());
        watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString &service) {
                registered.removeAll(service);
                watcher->removeWatchedService(service);
                report(QStringLiteral("gone ") + service);
                emit StatusNotifierItemUnregistered(service);
            });
    }

    QStringList items() const { return registered; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    void activateLast()
    {
        if (registered.isEmpty()) {
            report(QStringLiteral("nothing to activate"));
            return;
        }
        const QString service = registered.last();
        QDBusMessage click
            = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        click << 0 << 0;
        QDBusConnection::sessionBus().call(click);
        report(QStringLiteral("activated ") + service);
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        // An item may name its bus name or only its path on the caller's connection.
        const QString name = service.startsWith(QLatin1Char('/')) ? message().service() : service;
        if (!registered.contains(name)) {
            registered << name;
            watcher->addWatchedService(name);
        }
        report(QStringLiteral("registered ") + name);
        emit StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString &) { }

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QDBusServiceWatcher *watcher;
    QStringList registered;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    auto *watcher = new Watcher(&app);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        report(QStringLiteral("cannot register: ") + bus.lastError().message());
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t size = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (size <= 0) {
            QCoreApplication::quit();
            return;
        }
        if (QByteArray(buffer, int(size)).contains("activate"))
            watcher->activateLast();
    });
    report(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

#include "statusnotifierwatcher.moc"
