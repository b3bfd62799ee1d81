/*
 * Runs the simulator as a child process and turns its line output into blocking calls. The
 * ready-read handlers collect output while a wait runs the event loop; start() takes the first
 * line, and command() reads on from where the last read ended.
 */
#include "morvixsimprocess.h"

#include <QTest>

MorvixSimProcess::MorvixSimProcess(QObject *parent)
    : QObject(parent)
{
    connect(&process, &QProcess::readyReadStandardOutput, this,
        [this] { stdoutText += process.readAllStandardOutput(); });
    connect(&process, &QProcess::readyReadStandardError, this,
        [this] { stderrText += process.readAllStandardError(); });
}

MorvixSimProcess::~MorvixSimProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

bool MorvixSimProcess::start(const QStringList &arguments)
{
    process.start(QStringLiteral(MORVIX_SIM_BINARY), arguments);
    if (!process.waitForStarted())
        return false;
    const QByteArray marker = "listening ";
    const bool ready = QTest::qWaitFor(
        [this, &marker] {
            // An exit ends the wait too, so a program that fails at once does not cost the full 20
            // seconds.
            return stdoutText.contains('\n') || process.state() == QProcess::NotRunning;
        },
        20000);
    if (!ready || !stdoutText.startsWith(marker))
        return false;
    const qsizetype end = stdoutText.indexOf('\n');
    listeningUrl = QUrl(QString::fromUtf8(stdoutText.mid(marker.size(), end - marker.size())));
    // Skips the newline as well: after a first line of 30 bytes, end is 30 and command() starts at
    // 31.
    consumed = int(end + 1);
    return listeningUrl.isValid();
}

QStringList MorvixSimProcess::command(const QString &line)
{
    process.write(line.toUtf8() + '\n');
    QStringList output;
    const bool answered = QTest::qWaitFor(
        [this, &output] {
            qsizetype end;
            // Lines past the final one stay unread for the next command, and a partial line waits
            // for its newline.
            while ((end = stdoutText.indexOf('\n', consumed)) >= 0) {
                const QString text = QString::fromUtf8(stdoutText.mid(consumed, end - consumed));
                consumed = int(end + 1);
                output.append(text);
                if (text == QLatin1String("ok") || text.startsWith(QLatin1String("error: ")))
                    return true;
            }
            return process.state() == QProcess::NotRunning;
        },
        20000);
    // Shows up in the caller's comparison, which then says what did come.
    if (!answered)
        output.append(QStringLiteral("(no final line)"));
    return output;
}
