#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// A program started by a test. Its standard output and error are collected as they arrive, so a
// test can wait for a line with QTRY_VERIFY. A child still running when the object goes away is
// killed by its own PID and reaped, so no test leaves a process behind.
class ChildProcess final
{
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    void start(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment);
    bool isRunning() const;
    bool hasFinished() const;
    bool exitedWith(int code) const;
    // Sends SIGKILL, as a crash would end it, and reaps the process.
    void kill();

    QByteArray output();
    QByteArray errors();
    QList<QByteArray> outputLines();
    int countLinesStartingWith(const QByteArray &prefix);
    QString describe();

private:
    QProcess process;
    QByteArray out;
    QByteArray err;
};
