#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>

// A credential store that is there but does not serve: it owns the Secret Service's name
// (org.freedesktop.secrets) on the given bus and answers every call, on any object and any
// interface, with an error, as a keyring daemon does that is still starting or whose unlock
// prompt was dismissed. It has a connection of its own to the session bus, so the program under
// test reaches it through the bus daemon as it would reach a store in another process.
class FailingSecretService final : public QDBusVirtualObject
{
    Q_OBJECT

public:
    // The text of every error it answers with.
    static const QString ErrorText;

    FailingSecretService();
    ~FailingSecretService() override;

    // Takes the name; false with the reason in the test log when it cannot.
    bool start();
    // Gives the name up, as a store that goes away does, and waits until the bus has seen it.
    bool stop();

    // A store that is slow to answer: calls wait unanswered until released, then all fail.
    void holdAnswers();
    // Answers every held call; the number of calls that waited.
    int releaseAnswers();
    int heldAnswers() const { return int(held.size()); }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QDBusConnection connection;
    bool owning = false;
    bool holding = false;
    QList<QDBusMessage> held;
};
