#pragma once

#include "ownedprocess.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// morvix-sim on the agent's fixed port, recording every request and connection event to a file.
// Other suites on this machine may hold the port for a moment, so starting waits for it.
class AgentProcess final
{
public:
    explicit AgentProcess(const QString &recordFile);

    // Makes start() run the agent under another account, as setpriv starts it, the way another
    // user on a shared machine would take the port. The record file is handed to that account;
    // its directory must let the account through.
    void runAs(uint user) { account = user; }
    bool start(const QStringList &options = {});
    QString errorString() const { return error; }
    QString recordFile() const { return record; }

    // Sends one control command on standard input and waits for its "ok".
    bool command(const QString &line);
    // Ends the agent with SIGKILL, as a crash would.
    void kill() { process.kill(); }
    bool isRunning() const { return process.isRunning(); }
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

    OwnedProcess process;
    QString record;
    QString error;
    std::optional<uint> account;
};
