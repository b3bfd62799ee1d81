// A small program around SingleApplication, so that its tests can start real instances and see
// from outside what an instance hears. It reports on standard output, one line per event:
//   primary visible=<0|1> minimized=<0|1>
//                                    this instance owns the lock; the window's state
//   instanceStarted <n> visible=<0|1> minimized=<0|1>
//                                    the n-th start handed over; the window's state afterwards
//
// usage: singleinstancehelper [shown|hidden|minimized]
//        singleinstancehelper --send <socket path>
//            connects to a socket and sends what a second instance sends, reporting
//            "connected" and "closed" (or "refused <error>"); used to knock as another user.

#include "singleapplication.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QWidget>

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

    const QByteArray state = argc > 1 ? QByteArray(argv[1]) : QByteArray("shown");
    SingleApplication app(argc, argv, false, SingleApplication::Mode::User, 1000);

    QWidget window;
    window.resize(200, 100);
    if (state == "minimized")
        window.showMinimized();
    else if (state == "shown")
        window.show();

    // The same wiring as the program's: a second start brings the window back.
    QObject::connect(&app, &SingleApplication::instanceStarted, &window, &QWidget::showNormal);
    int started = 0;
    QObject::connect(&app, &SingleApplication::instanceStarted, &window, [&window, &started] {
        report("instanceStarted " + QByteArray::number(++started)
            + " visible=" + QByteArray::number(window.isVisible())
            + " minimized=" + QByteArray::number(window.isMinimized()));
    });
    if (app.isPrimary())
        report("primary visible=" + QByteArray::number(window.isVisible())
            + " minimized=" + QByteArray::number(window.isMinimized()));
    return QCoreApplication::exec();
}
