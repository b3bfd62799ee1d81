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
//        singleinstancehelper --as-first-release
//            a first instance that reads what others tell it as the first release did: the
//            fixed start line, and nothing after it.

#include "singleapplication.h"
#include "waits.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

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
