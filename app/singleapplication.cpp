#include "singleapplication.h"

#include "instancemessage.h"

#ifdef Q_OS_WIN
#include "accountsid.h"
#include "foregroundhandover.h"
#include "pipepeer.h"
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

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_MACOS)
#include <sys/stat.h>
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

// Which end of the connection a socket is at: a second start's socket talks to the first
// instance's server, and the first instance's accepted socket to a second start.
enum class PeerIs { FirstInstance, SecondStart };

// Whether the other end runs as this user. Asked both ways: only our own user's start may hand
// over to us, and a start hands its token only to our own user's first instance. The socket
// already lives in a directory that only the user can enter, but a peer check does not depend on
// how that directory was made.
bool peerIsSameUser(QLocalSocket *socket, PeerIs peer)
{
#if defined(Q_OS_LINUX)
    Q_UNUSED(peer);
    struct ucred cred
    {
    };
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
#elif defined(Q_OS_MACOS)
    Q_UNUSED(peer);
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socket->socketDescriptor()), &uid, &gid) != 0)
        return false;
    return uid == ::getuid();
#elif defined(Q_OS_WIN)
    // Pipe names are one namespace for every session on the machine: another account can create
    // ours before we do, with an access list of its own. Only the process's token tells.
    const std::optional<quint32> pid = PipePeer::process(
        *socket, peer == PeerIs::FirstInstance ? PipePeer::End::Server : PipePeer::End::Client);
    return pid
        && AccountSid::same(
            AccountSid::ofThisProcess().value_or(QString()), AccountSid::ofProcess(*pid));
#else
    // No branch for this platform: without a way to ask, no peer is taken for our own.
    Q_UNUSED(socket);
    Q_UNUSED(peer);
    return false;
#endif
}

// The directory for the lock and the socket. Whoever could make entries in it could pose as the
// first instance and be handed every later start's activation token, so on Unix it must be the
// user's alone: the session's runtime directory, or else one of the user's own in the temporary
// directory, never a name there that any account can take first. Empty when there is none.
QString privateDirectory(const QString &applicationName)
{
    // Qt checks that the runtime directory, its own fallback included, is the user's and closed.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
#if defined(Q_OS_UNIX)
    const QString path = QDir::tempPath() + QLatin1Char('/') + applicationName.toLower()
        + QLatin1Char('-') + QString::number(::geteuid());
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning("Cannot create %s: %s", name.constData(), std::strerror(errno));
        return QString();
    }
    // lstat: a link there may point anywhere, and is made by whoever made it.
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        qWarning("%s belongs to another account or is open to others", name.constData());
        return QString();
    }
    return path;
#else
    // No branch for this platform: it keeps the temporary directory as before.
    Q_UNUSED(applicationName);
    return QDir::tempPath();
#endif
}

} // namespace

SingleApplication::SingleApplication(
    int &argc, char *argv[], bool allowSecondary, Mode mode, int timeout, const QString &userData)
    : QApplication(argc, argv)
    , timeoutMs(timeout)
{
    Q_UNUSED(mode); // the only scope is the user account

    const QString runtimeDir = privateDirectory(applicationName());
    if (runtimeDir.isEmpty()) {
        // Nowhere to meet other starts safely: no other can be found, and none may find this one.
        qWarning("No private directory for the instance's lock and socket; starting as the first "
                 "instance without them");
        primary = true;
        return;
    }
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
        switch (notifyPrimary(qMax(timeout - int(elapsed.elapsed()), retryPauseMs))) {
        case Handover::Done:
            if (!allowSecondary)
                std::exit(EXIT_SUCCESS);
            return;
        case Handover::ToAnotherUser:
            qWarning("%s is held by another user; starting as the first instance without it",
                qPrintable(serverName));
            primary = true;
            return;
        case Handover::NoAnswer:
            break;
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
    primary = true;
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

SingleApplication::Handover SingleApplication::notifyPrimary(int timeout)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeout))
        return Handover::NoAnswer;
    // Checked before anything is written: the token is for the user's own first instance only.
    if (!peerIsSameUser(&socket, PeerIs::FirstInstance)) {
        socket.abort();
        return Handover::ToAnotherUser;
    }
#ifdef Q_OS_WIN
    // The first instance brings its window forward on our message; the foreground is ours to
    // give, since the user started us.
    if (const std::optional<quint32> pid = PipePeer::process(socket, PipePeer::End::Server))
        ForegroundHandover::allow(*pid);
#endif
    socket.write(InstanceMessage::encode(qgetenv("XDG_ACTIVATION_TOKEN")));
    if (!socket.waitForBytesWritten(timeout))
        return Handover::NoAnswer;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeout);
    return Handover::Done;
}

void SingleApplication::acceptInstance()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        if (!peerIsSameUser(socket, PeerIs::SecondStart)) {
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
