#pragma once

#include <QApplication>
#include <QByteArray>

#include <memory>

class QLocalServer;
class QLockFile;

// One running instance per user account. A second start tells the first one and leaves the
// process with status 0 from inside the constructor, before the caller does anything else. It
// hands on the activation token it was launched with (XDG_ACTIVATION_TOKEN), if any, and only to
// a first instance of the same user: finding another user's, it starts as the first itself.
class SingleApplication final : public QApplication
{
    Q_OBJECT

public:
    enum class Mode { User };

    SingleApplication(int &argc, char *argv[], bool allowSecondary = false, Mode mode = Mode::User,
        int timeout = 1000, const QString &userData = {});
    ~SingleApplication() override;

    bool isPrimary() const { return primary; }

signals:
    // Another start handed over, with its activation token, or an empty one when it had none.
    void instanceStarted(const QByteArray &activationToken);

private:
    enum class Handover { Done, NoAnswer, ToAnotherUser };

    void becomePrimary();
    Handover notifyPrimary(int timeout);
    void acceptInstance();
    void readNotification(class QLocalSocket *socket, bool noMoreToCome);
    void endNotification(QLocalSocket *socket);

    QString serverName;
    std::unique_ptr<QLockFile> lockFile;
    QLocalServer *server = nullptr;
    int timeoutMs = 0;
    bool primary = false;
};
