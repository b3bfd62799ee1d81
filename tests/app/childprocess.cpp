/*
 * Wraps a QProcess and gathers its two output streams in buffers. The ready-read signals fill them
 * while an event loop runs, and output() and errors() first fetch what is still waiting, so
 * callers get everything received so far. The line functions and describe() build on these two.
 */
#include "childprocess.h"

ChildProcess::ChildProcess()
{
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
        [this] { out += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process,
        [this] { err += process.readAllStandardError(); });
}

ChildProcess::~ChildProcess()
{
    // Done while the buffers still exist, because waiting for the end can deliver more output to
    // the lambdas.
    kill();
}

void ChildProcess::start(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForStarted(10000);
}

bool ChildProcess::isRunning() const
{
    return process.state() == QProcess::Running;
}

bool ChildProcess::hasFinished() const
{
    // Also true before start(); while the process is still starting, neither this nor isRunning()
    // holds.
    return process.state() == QProcess::NotRunning;
}

bool ChildProcess::exitedWith(int code) const
{
    return hasFinished() && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == code;
}

void ChildProcess::kill()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(10000);
}

QByteArray ChildProcess::output()
{
    out += process.readAllStandardOutput();
    return out;
}

QByteArray ChildProcess::errors()
{
    err += process.readAllStandardError();
    return err;
}

QList<QByteArray> ChildProcess::outputLines()
{
    QList<QByteArray> lines = output().split('\n');
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped. A last line without its
    // line feed stays and may be incomplete.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int ChildProcess::countLinesStartingWith(const QByteArray &prefix)
{
    int count = 0;
    for (const QByteArray &line : outputLines())
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

QString ChildProcess::describe()
{
    QString state = isRunning() ? QStringLiteral("running")
        : process.exitStatus() == QProcess::CrashExit
        ? QStringLiteral("crashed")
        : QStringLiteral("exited with %1").arg(process.exitCode());
    // One arg() call fills all five places at once, so a "%1" in the child's output is not
    // replaced.
    return QStringLiteral("%1 (pid %2, %3); stdout: [%4]; stderr: [%5]")
        .arg(process.program(), QString::number(process.processId()), state,
            QString::fromLocal8Bit(output()), QString::fromLocal8Bit(errors()));
}
