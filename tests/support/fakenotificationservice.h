#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service (org.freedesktop.Notifications) on the session bus of the test
// run, which records every call made to it. It has a bus connection of its own, so a client in
// the same process reaches it through the bus daemon exactly as a client in another process
// does, and a service that hangs holds up nobody but the caller.
class FakeNotificationService final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // How the service answers Notify: with a fresh id, with an error, or never.
    enum class Behaviour { Answer, Fail, Hang };

    struct Call
    {
        QString method; // "Notify" or "CloseNotification"
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        qint32 expireTimeout = 0;
        quint32 id = 0; // the id Notify answered, or the id CloseNotification named
    };

    // Ids start well away from 0, so a replaces_id of 0 and a real id never look alike.
    static constexpr quint32 firstId = 41;

    explicit FakeNotificationService(Behaviour behaviour = Behaviour::Answer);
    ~FakeNotificationService() override;

    // Takes the service's name on the bus; false with the reason in the test log when it cannot.
    bool start();
    QList<Call> calls() const { return received; }
    QList<Call> notifyCalls() const;
    bool waitForCalls(int count, int timeoutMs) const;

public slots:
    // The service's methods, as the bus calls them.
    quint32 Notify(const QString &appName, quint32 replacesId, const QString &appIcon,
        const QString &summary, const QString &body, const QStringList &actions,
        const QVariantMap &hints, qint32 expireTimeout);
    void CloseNotification(quint32 id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    Behaviour behaviour;
    QDBusConnection connection;
    QList<Call> received;
    QList<QDBusMessage> unanswered;
    quint32 nextId = firstId;
};
