#pragma once

#include <QObject>
#include <QStringList>

class SimulatedAgent;

// The control language of the simulated agent: one command per line, answered by zero or more
// lines of output and then a last line "ok" or "error: <why>", so that a script in another
// process knows when a command has taken effect.
class AgentConsole final : public QObject
{
    Q_OBJECT

public:
    explicit AgentConsole(SimulatedAgent *agent, QObject *parent = nullptr);

    QStringList execute(const QString &line);
    static QString helpText();

signals:
    void quitRequested();

private:
    SimulatedAgent *agent;
};
