#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

// The morvix-sim executable run as a child process: started with options, driven by control
// commands on its standard input, and ended (by its own process id, through QProcess) when the
// object goes.
class MorvixSimProcess final : public QObject
{
    Q_OBJECT

public:
    explicit MorvixSimProcess(QObject *parent = nullptr);
    ~MorvixSimProcess() override;

    // Starts the program and waits for its "listening <url>" line.
    bool start(const QStringList &arguments);
    QUrl url() const { return listeningUrl; }

    // Sends one control command and returns its output up to and including the final "ok" or
    // "error: ..." line; "(no final line)" closes the list when that line did not come.
    QStringList command(const QString &line);

    QProcess process;
    QString errorOutput() const { return QString::fromUtf8(stderrText); }

private:
    QByteArray stdoutText;
    QByteArray stderrText;
    int consumed = 0;
    QUrl listeningUrl;
};
