#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Reads standard input line by line without blocking the event loop, so the simulated agent can
// be driven from a terminal or by the process that started it. On systems without a pollable
// standard input it reads nothing.
class StdinReader final : public QObject
{
    Q_OBJECT

public:
    explicit StdinReader(QObject *parent = nullptr);

signals:
    void lineReceived(const QString &line);
    void finished();

private:
    void readAvailable();

    QSocketNotifier *notifier = nullptr;
    QByteArray pending;
};
