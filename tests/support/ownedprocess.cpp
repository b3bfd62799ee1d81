/*
 * Runs one child program through QProcess and gathers its two output streams in buffers that last
 * until the next start. Handlers append what arrives while an event loop or a blocking wait runs,
 * and the readers first drain what is left, so both paths feed the same buffers and no byte is
 * added twice. Ending a child goes from a polite request to a forced kill, each with a bounded
 * wait.
 */
#include "ownedprocess.h"

#include "waits.h"

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

OwnedProcess::OwnedProcess()
{
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
        [this] { out += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process,
        [this] { err += process.readAllStandardError(); });
#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec: when the suite goes away the child goes too.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#else
    // Windows has no parent-death signal: the child is ended by this object's destructor, and
    // what a crashed suite leaves behind ends with the run's own Wine prefix.
#endif
}

OwnedProcess::~OwnedProcess()
{
    stop();
}

bool OwnedProcess::start(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    out.clear();
    err.clear();
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(Waits::HelperStartMs))
        return false;
    // Kept because QProcess reports 0 once the child has ended, while describe() still has to name
    // it.
    startedPid = process.processId();
    return true;
}

bool OwnedProcess::isRunning() const
{
    return process.state() == QProcess::Running;
}

bool OwnedProcess::hasFinished() const
{
    return process.state() == QProcess::NotRunning;
}

bool OwnedProcess::exitedWith(int code) const
{
    // A process that was never started is also NotRunning with exit code 0, so without the pid
    // check exitedWith(0) would hold before the first start.
    return startedPid != 0 && hasFinished() && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == code;
}

void OwnedProcess::write(const QByteArray &bytes)
{
    process.write(bytes);
    process.waitForBytesWritten(Waits::ReapMs);
}

void OwnedProcess::kill()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(Waits::ReapMs);
}

void OwnedProcess::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(Waits::ReapMs))
        kill();
}

QByteArray OwnedProcess::output()
{
    out += process.readAllStandardOutput();
    return out;
}

QByteArray OwnedProcess::errors()
{
    err += process.readAllStandardError();
    return err;
}

QList<QByteArray> OwnedProcess::outputLines()
{
    QList<QByteArray> lines = output().split('\n');
    // "a\nb\n" splits into "a", "b" and "", and the last piece is dropped; empty output thus gives
    // no lines. An unfinished last line stays, so a poll may see only its beginning.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int OwnedProcess::countLinesStartingWith(const QByteArray &prefix)
{
    int count = 0;
    for (const QByteArray &line : outputLines())
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

QString OwnedProcess::describe()
{
    QString state;
    if (isRunning())
        state = QStringLiteral("running");
    else if (process.exitStatus() == QProcess::CrashExit)
        state = QStringLiteral("killed or crashed");
    else
        state = QStringLiteral("exited with %1").arg(process.exitCode());
    // One arg() call fills all five places in a single pass, so a "%1" inside the child's output
    // is not taken for a placeholder.
    return QStringLiteral("%1 (pid %2, %3); stdout: [%4]; stderr: [%5]")
        .arg(process.program(), QString::number(startedPid), state,
            QString::fromLocal8Bit(output()), QString::fromLocal8Bit(errors()));
}
