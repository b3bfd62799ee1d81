#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;

// Reads standard input line by line without blocking the event loop, so the simulated agent can
// be driven from a terminal or by the process that started it.
class StdinReader final : public QObject
{
    Q_OBJECT

public:
    explicit StdinReader(QObject *parent = nullptr);
    ~StdinReader() override;

signals:
    void lineReceived(const QString &line);
    void finished();

private:
    void readAvailable();
    void take(const QByteArray &chunk);
    void end();

    QSocketNotifier *notifier = nullptr;
    // Windows: what the reader thread shares with this object (see the source).
    struct Handoff;
    std::shared_ptr<Handoff> handoff;
    QByteArray pending;
};
