/*
 * Runs morvix-sim as a child process, steers it through its standard input and reads back what it
 * recorded. start() passes the record file's path on the command line and tries again while the
 * port is taken; command() then needs the running process, since it counts answers in its output.
 * The reading methods go through records(), which parses the whole file anew at each call, so they
 * see what has been written by then and also work after the agent has ended.
 */
#include "agentprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <unistd.h>

namespace {

// Another suite may hold port 6210 for a while; after this long it is stuck, not busy.
constexpr int portWaitMs = 120000;
// This limits one attempt, while portWaitMs is looked at only between attempts. An attempt begun
// after 119 s may therefore still take its 30 s, and start() ends later than 120 s.
constexpr int readyTimeoutMs = 30000;
constexpr int commandTimeoutMs = 30000;
constexpr int retryPauseMs = 250;

// Counts the lines that answer a command. "listening x", "ok" and "error: y" on three lines give
// 2, as neither the first line nor the empty piece after the last line break is an answer.
int countAnswers(const QByteArray &output)
{
    int answers = 0;
    for (const QByteArray &line : output.split('\n'))
        answers += (line == "ok" || line.startsWith("error: ")) ? 1 : 0;
    return answers;
}

} // namespace

AgentProcess::AgentProcess(const QString &recordFile)
    : record(recordFile)
{ }

bool AgentProcess::start(const QStringList &options)
{
    // --quit-on-eof: should the suite die, its end of the pipe closes and the agent stops.
    QString program = QStringLiteral(MORVIX_SIM_BINARY);
    QStringList arguments = QStringList { QStringLiteral("--quiet"),
        QStringLiteral("--quit-on-eof"), QStringLiteral("--record"), record }
        + options;
    if (account) {
        // The file has to change hands before the agent starts and opens it under the other
        // account.
        if (!handRecordTo(*account)) {
            error = QStringLiteral("cannot hand the record file %1 to uid %2")
                        .arg(record)
                        .arg(*account);
            return false;
        }
        const QString id = QString::number(*account);
        // setpriv takes its own options first, then the program with its arguments: uid 1001 gives
        // --reuid=1001 --regid=1001 --clear-groups, the simulator's path, --quiet and so on. The
        // uid serves as the group id too, as in handRecordTo().
        arguments = QStringList { QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
            QStringLiteral("--clear-groups"), program }
            + arguments;
        // Replaced only now, because the list above still needs the simulator's own path.
        program = QStringLiteral("setpriv");
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!process.start(program, arguments, QProcessEnvironment::systemEnvironment())) {
            error = QStringLiteral("morvix-sim did not start: ") + process.describe();
            return false;
        }
        const bool answered = QTest::qWaitFor(
            [this] { return process.output().contains("listening ") || process.hasFinished(); },
            readyTimeoutMs);
        // The wait accepts any "listening " line, so an agent on another address is turned down
        // here without waiting out the timeout.
        if (answered && process.isRunning()
            && process.output().contains("listening ws://127.0.0.1:6210/rpc"))
            return true;
        // Only a port that is taken is worth another attempt; any other failure ends the loop at
        // once.
        const bool portBusy = process.errors().contains("cannot listen");
        process.stop();
        if (!portBusy || waited.elapsed() > portWaitMs) {
            error
                = QStringLiteral("morvix-sim is not listening on port 6210: ") + process.describe();
            return false;
        }
        QTest::qWait(retryPauseMs);
    }
}

bool AgentProcess::handRecordTo(uint user) const
{
    QFile file(record);
    // Append mode creates a missing file and keeps what an existing one holds. Giving a file to
    // another user takes privileges, so this fails for an ordinary user.
    return file.open(QIODevice::WriteOnly | QIODevice::Append)
        && ::chown(QFile::encodeName(record).constData(), user, user) == 0;
}

bool AgentProcess::command(const QString &line)
{
    // Counted before writing, so that a quick answer is not taken for an old one: after 2 answers,
    // the wait is for a third.
    const int before = countAnswers(process.output());
    process.write(line.toUtf8() + '\n');
    if (!QTest::qWaitFor([&] { return countAnswers(process.output()) > before; }, commandTimeoutMs))
        return false;
    // The wait also ends on an "error: " line, so the last line decides. Without trimming, the
    // last piece would be the empty one after the line break.
    const QList<QByteArray> lines = process.output().trimmed().split('\n');
    return lines.last() == "ok";
}

QList<QJsonObject> AgentProcess::records() const
{
    QFile file(record);
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // A line that is not a JSON object becomes an empty object here. It has no "event", so the
    // filtering methods below pass over it.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QList<QJsonObject> AgentProcess::requests(const QString &method) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &line : records()) {
        if (line.value(QLatin1String("event")) == QLatin1String("request")
            && line.value(QLatin1String("method")) == method)
            found.append(line);
    }
    return found;
}

QStringList AgentProcess::methods() const
{
    QStringList found;
    for (const QJsonObject &line : records()) {
        if (line.value(QLatin1String("event")) == QLatin1String("request"))
            found.append(line.value(QLatin1String("method")).toString());
    }
    return found;
}

QList<QJsonObject> AgentProcess::connectionEvents() const
{
    QList<QJsonObject> found;
    for (const QJsonObject &line : records()) {
        const QString event = line.value(QLatin1String("event")).toString();
        if (event == QLatin1String("open") || event == QLatin1String("close"))
            found.append(line);
    }
    return found;
}
