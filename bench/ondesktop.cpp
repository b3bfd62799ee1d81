// Runs a command on the end-to-end fixture's X desktop and ends with the command's status: the
// display that scripts/bench's start-up probe and in-process viewer benchmarks draw on. The
// desktop keeps its own connection to the server for as long as it runs, so the server never
// resets between two programs (one connecting during a reset could wait for ever).
//     bench_ondesktop COMMAND...

#include "endtoendfixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList command = app.arguments().mid(1);
    if (command.isEmpty()) {
        std::fputs("usage: bench_ondesktop COMMAND...\n", stderr);
        return 2;
    }
    EndToEndFixture e2e;
    if (!e2e.start(EndToEndFixture::Desktop::X)) {
        std::fprintf(stderr, "bench_ondesktop: %s\n", e2e.reason());
        return 1;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setProcessEnvironment(VirtualDesktop::forQtProgram(
        QProcessEnvironment::systemEnvironment(), e2e.desktop().displayName()));
    // The command goes with this program, as the desktop does.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "bench_ondesktop: %s\n", qPrintable(process.errorString()));
        return 1;
    }
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
}
