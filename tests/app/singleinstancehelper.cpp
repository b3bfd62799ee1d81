// A small program around SingleApplication, so that its tests can start real instances and see
// from outside what an instance hears. What the program itself does on a second start (its window
// comes back) is tested on the program, end to end. It reports on standard output, one line per
// event:
//   primary                          this instance owns the lock
//   instanceStarted <n>              the n-th start handed over
//   instanceStarted <n> <token>      ... with this activation token
//
// usage: singleinstancehelper
//        singleinstancehelper --send <socket path> [<message>]
//            connects to a socket and sends the message, by default what a second instance of
//            the first release sent,
//            reporting "connected" and "closed" (or "refused <error>"); used to knock as another
//            user and to stand for an earlier release starting.
//        singleinstancehelper --squat <socket path> <lock path>
//            another account posing as a first instance: takes the lock, listens on the socket
//            (open to all), and reports "squatting", then "knocked" for every connection and
//            "heard <bytes>" for anything written to it.
//        singleinstancehelper --as-first-release
//            a first instance that reads what others tell it as the first release did: the
//            fixed start line, and nothing after it.

#include "singleapplication.h"
#include "waits.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <cstdio>
#include <cstring>

namespace {

void report(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int send(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(argv[2]));
    if (!socket.waitForConnected(Waits::StepMs)) {
        report("refused " + socket.errorString().toUtf8());
        return 0;
    }
    report("connected");
    socket.write(argc > 3 ? QByteArray(argv[3]) : QByteArrayLiteral("instance-started\n"));
    socket.waitForBytesWritten(Waits::StepMs);
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(Waits::StepMs);
    report("closed");
    return 0;
}

int squat(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLockFile lock(QString::fromLocal8Bit(argv[3]));
    if (!lock.tryLock(0)) {
        report("cannot lock");
        return 1;
    }
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server.listen(QString::fromLocal8Bit(argv[2]))) {
        report("cannot listen " + server.errorString().toUtf8());
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &app, [&server] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            report("knocked");
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                [socket] { report("heard " + socket->readAll().toHex()); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    report("squatting");
    return QCoreApplication::exec();
}

// The first release heard a start as exactly this line, read and compared, and then hung up.
void listenAsFirstRelease(SingleApplication &app, int &started)
{
    auto *ours = app.findChild<QLocalServer *>();
    const QString name = ours->fullServerName();
    ours->close();
    auto *server = new QLocalServer(&app);
    QLocalServer::removeServer(name);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        report("cannot listen " + server->errorString().toUtf8());
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, &app, [server, &started] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [socket, &started] {
                const QByteArray line = QByteArrayLiteral("instance-started\n");
                if (socket->bytesAvailable() < line.size())
                    return;
                if (socket->read(line.size()) == line)
                    report("instanceStarted " + QByteArray::number(++started));
                socket->disconnectFromServer();
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
            read();
        }
    });
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--send") == 0)
        return send(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--squat") == 0)
        return squat(argc, argv);

    SingleApplication app(argc, argv, false, SingleApplication::Mode::User, 1000);

    int started = 0;
    if (app.isPrimary() && argc == 2 && std::strcmp(argv[1], "--as-first-release") == 0) {
        listenAsFirstRelease(app, started);
    } else {
        QObject::connect(
            &app, &SingleApplication::instanceStarted, &app, [&started](const QByteArray &token) {
                report("instanceStarted " + QByteArray::number(++started)
                    + (token.isEmpty() ? QByteArray() : ' ' + token));
            });
    }
    if (app.isPrimary())
        report("primary");
    return QCoreApplication::exec();
}
