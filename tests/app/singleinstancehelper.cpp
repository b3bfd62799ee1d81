// A small program around SingleApplication, so that its tests can start real instances and see
// from outside what an instance hears. What the program itself does on a second start (its window
// comes back) is tested on the program, end to end. It reports on standard output, one line per
// event:
//   primary                          this instance owns the lock
//   instanceStarted <n>              the n-th start handed over
//
// usage: singleinstancehelper
//        singleinstancehelper --send <socket path>
//            connects to a socket and sends what a second instance sends, reporting
//            "connected" and "closed" (or "refused <error>"); used to knock as another user.

#include "singleapplication.h"

#include <QCoreApplication>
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
    if (!socket.waitForConnected(5000)) {
        report("refused " + socket.errorString().toUtf8());
        return 0;
    }
    report("connected");
    socket.write("instance-started\n");
    socket.waitForBytesWritten(5000);
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(5000);
    report("closed");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--send") == 0)
        return send(argc, argv);

    SingleApplication app(argc, argv, false, SingleApplication::Mode::User, 1000);

    int started = 0;
    QObject::connect(&app, &SingleApplication::instanceStarted, &app,
        [&started] { report("instanceStarted " + QByteArray::number(++started)); });
    if (app.isPrimary())
        report("primary");
    return QCoreApplication::exec();
}
