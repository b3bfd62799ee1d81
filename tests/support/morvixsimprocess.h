#pragma once

#include "ownedprocess.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// morvix-sim, the simulated agent, as a child process that the suite or benchmark alone owns:
// started with options, waited for until it listens, driven by control commands on its standard
// input, and ended by its own PID when the object goes (the kernel ends it too, should its owner
// die first). Given a record file, it writes every request and connection event there, which the
// owner reads back.
class MorvixSimProcess final
{
public:
    explicit MorvixSimProcess(const QString &recordFile = QString());
    MorvixSimProcess(const MorvixSimProcess &) = delete;
    MorvixSimProcess &operator=(const MorvixSimProcess &) = delete;

    // Makes start() run the agent under another account, as setpriv starts it, the way another
    // user on a shared machine would take the port. The record file is handed to that account;
    // its directory must let the account through.
    void runAs(uint user) { account = user; }

    // Starts the program with exactly these options (and the record file) and waits for its
    // "listening <url>" line. Another suite may hold the agent's fixed port for a moment, so a
    // busy port is tried again for a while before start() gives up. False with a reason in
    // errorString() when it does not listen.
    bool start(const QStringList &options = {});
    // Starts it the way the suites that drive the program use it: as the agent on the fixed port
    // (unless the options say otherwise), without a trace on standard error, and gone as soon as
    // the suite's end of its input closes.
    bool startAsAgent(const QStringList &options = {});
    QUrl url() const { return listening; }
    QString errorString() const { return error; }
    QString recordFile() const { return record; }

    // Sends one control command and returns its answer: the lines up to and including the final
    // "ok" or "error: ...", with "(no final line)" last when that line did not come.
    QStringList command(const QString &line);
    // The two halves of command(), for a caller whose own event loop runs while the agent works:
    // send() returns at once, answer() waits for the answer to the earliest unanswered command.
    void send(const QString &line);
    QStringList answer();
    // Sends one control command; true when it was answered with "ok".
    bool commandSucceeds(const QString &line);

    // Closes its standard input, as the end of a script or a suite that went away would.
    void closeInput() { process.closeInput(); }
    // Ends the agent with SIGKILL, as a crash would.
    void kill() { process.kill(); }
    bool isRunning() const { return process.isRunning(); }
    bool hasFinished() const { return process.hasFinished(); }
    bool exitedWith(int code) const { return process.exitedWith(code); }
    // What it wrote on standard error: its trace of the traffic, unless quiet, and its complaints.
    QString errorOutput() { return QString::fromUtf8(process.errors()); }
    QString describe() { return process.describe(); }

    // Every recorded line, in order.
    QList<QJsonObject> records() const;
    // The recorded requests with this method, in order.
    QList<QJsonObject> requests(const QString &method) const;
    // The methods of every recorded request, in order.
    QStringList methods() const;
    // The connection events ("open", "close") in order.
    QList<QJsonObject> connectionEvents() const;

private:
    bool handRecordTo(uint user) const;
    // Waits for the first line, "listening <url>"; false when the program ended or said nothing.
    bool waitUntilListening();

    OwnedProcess process;
    QString record;
    QString error;
    std::optional<uint> account;
    QUrl listening;
    // How much of the standard output earlier commands' answers took up.
    qsizetype consumed = 0;
};
