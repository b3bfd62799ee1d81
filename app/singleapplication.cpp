#include "singleapplication.h"

#include "instancemessage.h"

#ifdef Q_OS_WIN
#include "foregroundhandover.h"
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdlib>

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_MACOS)
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

constexpr int retryPauseMs = 50;

QString userIdentity()
{
#if defined(Q_OS_UNIX)
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

// Only a process of our own user may hand over to us. The socket already lives in a directory
// that only the user can enter, but a peer check does not depend on how that directory was made.
bool peerIsSameUser(QLocalSocket *socket)
{
#if defined(Q_OS_LINUX)
    struct ucred cred
    {
    };
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
#elif defined(Q_OS_MACOS)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socket->socketDescriptor()), &uid, &gid) != 0)
        return false;
    return uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true; // the pipe is created with user-only access
#endif
}

} // namespace

SingleApplication::SingleApplication(
    int &argc, char *argv[], bool allowSecondary, Mode mode, int timeout, const QString &userData)
    : QApplication(argc, argv)
    , timeoutMs(timeout)
{
    Q_UNUSED(mode); // the only scope is the user account

    QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeDir.isEmpty())
        runtimeDir = QDir::tempPath();
    const QByteArray key = QCryptographicHash::hash(
        (applicationName() + QLatin1Char('\n') + userIdentity() + QLatin1Char('\n') + userData)
            .toUtf8(),
        QCryptographicHash::Sha256);
    const QString base = runtimeDir + QLatin1Char('/') + applicationName().toLower()
        + QLatin1Char('-') + QString::fromLatin1(key.toHex().left(16));
    serverName = base + QStringLiteral(".sock");

    lockFile = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // A running primary may hold the lock for days; only a dead holder makes it stale.
    lockFile->setStaleLockTime(0);

    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        if (lockFile->tryLock(0)) {
            // QLockFile leaves the mode to the umask; the lock names this process and this
            // machine, which is nobody else's business.
            QFile::setPermissions(lockFile->fileName(), QFile::ReadOwner | QFile::WriteOwner);
            becomePrimary();
            return;
        }
        if (notifyPrimary(qMax(timeout - int(elapsed.elapsed()), retryPauseMs))) {
            if (!allowSecondary)
                std::exit(EXIT_SUCCESS);
            return;
        }
        if (elapsed.elapsed() >= timeout)
            break;
        QThread::msleep(retryPauseMs);
    }
    if (lockFile->error() != QLockFile::LockFailedError) {
        // The lock file could not be made at all (a full disk, a directory that takes no new
        // entries), so nothing says another instance runs, and none answered: this is the first.
        qWarning("Cannot create %s; no other instance answers, so this one starts without the lock",
            qPrintable(lockFile->fileName()));
        becomePrimary();
        return;
    }
    qWarning("Another instance holds %s but does not answer", qPrintable(lockFile->fileName()));
    if (!allowSecondary)
        std::exit(EXIT_SUCCESS);
}

SingleApplication::~SingleApplication() = default;

void SingleApplication::becomePrimary()
{
    // The lock is ours, or could not be made while nothing answered on the socket, so any socket
    // file left behind belongs to an instance that died.
    QLocalServer::removeServer(serverName);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverName)) {
        qWarning(
            "Cannot listen on %s: %s", qPrintable(serverName), qPrintable(server->errorString()));
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleApplication::acceptInstance);
}

bool SingleApplication::notifyPrimary(int timeout)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeout))
        return false;
#ifdef Q_OS_WIN
    // The first instance brings its window forward on our message; the foreground is ours to
    // give, since the user started us.
    ForegroundHandover::allowServer(socket);
#endif
    socket.write(InstanceMessage::encode(qgetenv("XDG_ACTIVATION_TOKEN")));
    if (!socket.waitForBytesWritten(timeout))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeout);
    return true;
}

void SingleApplication::acceptInstance()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            qWarning("Refused an instance notification from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this,
            [this, socket] { readNotification(socket, false); });
        connect(socket, &QLocalSocket::disconnected, this,
            [this, socket] { readNotification(socket, true); });
        // A start that neither finishes its message nor closes is heard all the same.
        QTimer::singleShot(timeoutMs, socket, [this, socket] { readNotification(socket, true); });
        readNotification(socket, socket->state() != QLocalSocket::ConnectedState);
    }
}

void SingleApplication::readNotification(QLocalSocket *socket, bool noMoreToCome)
{
    QByteArray token;
    switch (InstanceMessage::decode(
        socket->peek(InstanceMessage::maximumSize()), noMoreToCome, &token)) {
    case InstanceMessage::Status::Incomplete:
        return;
    case InstanceMessage::Status::Complete:
        endNotification(socket);
        emit instanceStarted(token);
        return;
    case InstanceMessage::Status::Invalid:
        endNotification(socket);
        return;
    }
}

void SingleApplication::endNotification(QLocalSocket *socket)
{
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}
