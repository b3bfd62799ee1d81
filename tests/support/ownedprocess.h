#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A program that the suite starts and alone may end. Output is collected as it arrives so a test
// can poll for a line. The kernel ends the child if the suite itself dies (a crash, the ctest
// timeout), and the destructor ends a child still running by its own PID, so no X server, agent
// or client outlives the test that started it.
class OwnedProcess final
{
public:
    OwnedProcess();
    ~OwnedProcess();
    OwnedProcess(const OwnedProcess &) = delete;
    OwnedProcess &operator=(const OwnedProcess &) = delete;

    bool start(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment);
    bool isRunning() const;
    bool hasFinished() const;
    bool exitedWith(int code) const;
    qint64 pid() const { return startedPid; }

    // Writes to the child's standard input.
    void write(const QByteArray &bytes);
    // Closes the child's standard input: it reads the end of its input.
    void closeInput() { process.closeWriteChannel(); }
    // SIGKILL by PID, as a crash would end it; waits until it is reaped.
    void kill();
    // SIGTERM by PID, then SIGKILL if it lingers; waits until it is reaped.
    void stop();

    QByteArray output();
    QByteArray errors();
    QList<QByteArray> outputLines();
    int countLinesStartingWith(const QByteArray &prefix);
    QString describe();

private:
    QProcess process;
    QByteArray out;
    QByteArray err;
    qint64 startedPid = 0;
};
