/*
 * Runs the simulator as a child process and talks to it over its standard streams. start()
 * launches it, takes the URL from the first output line and tries again while the port is busy.
 * From then on consumed marks where the unread output begins, and answer() moves it forward line
 * by line. The record queries are separate from this: they read and parse the record file anew at
 * each call, so they see what has been written by then.
 */
#include "morvixsimprocess.h"
#include "waits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QByteArray listeningMarker = "listening ";

// Waits until the address and port the agent could not listen on, as its error names them, take
// a listener again; false when the error was not about a busy port or it stays busy.
bool waitForPortNamedIn(const QByteArray &errors, int timeoutMs)
{
    static const QRegularExpression busy(QStringLiteral("cannot listen on (\\S+) port (\\d+)"));
    const QRegularExpressionMatch named = busy.match(QString::fromUtf8(errors));
    if (!named.hasMatch())
        return false;
    const QHostAddress address(named.captured(1));
    const quint16 port = named.captured(2).toUShort();
    return QTest::qWaitFor(
        [&] {
            // The probe goes out of scope after each try and so frees the port again for the
            // agent.
            QTcpServer probe;
            return probe.listen(address, port);
        },
        timeoutMs);
}

} // namespace

MorvixSimProcess::MorvixSimProcess(const QString &recordFile)
    : record(recordFile)
{ }

bool MorvixSimProcess::startAsAgent(const QStringList &options)
{
    // --quit-on-eof: should the suite die before the kernel's signal reaches the agent, its end
    // of the pipe closes and the agent stops all the same.
    return start(
        QStringList { QStringLiteral("--quiet"), QStringLiteral("--quit-on-eof") } + options);
}

bool MorvixSimProcess::start(const QStringList &options)
{
    QString program = QStringLiteral(MORVIX_SIM_BINARY);
    QStringList arguments = options;
    if (!record.isEmpty())
        arguments += QStringList { QStringLiteral("--record"), record };
    // This tests whether an account was set, not its value, so uid 0 counts as one too.
    if (account) {
        if (!handRecordTo(*account)) {
            error = QStringLiteral("cannot hand the record file %1 to uid %2")
                        .arg(record)
                        .arg(*account);
            return false;
        }
        const QString id = QString::number(*account);
        // setpriv becomes the program, and its own options must stand before the simulator's path.
        // For uid 1001 the command is setpriv --reuid=1001 --regid=1001 --clear-groups, the path,
        // then the simulator's options; the uid doubles as the group id.
        arguments = QStringList { QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
            QStringLiteral("--clear-groups"), program }
            + arguments;
        program = QStringLiteral("setpriv");
    }
    // Started once outside the loop, so that all attempts share one time budget. The time left is
    // cut off at 0, where the port is still probed once.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Each attempt is a new process, so the position and URL of the one before no longer
        // apply.
        consumed = 0;
        listening.clear();
        if (!process.start(program, arguments, QProcessEnvironment::systemEnvironment())) {
            error = QStringLiteral("morvix-sim did not start: ") + process.describe();
            return false;
        }
        if (waitUntilListening())
            return true;
        const QByteArray errors = process.errors();
        process.stop();
        if (!waitForPortNamedIn(
                errors, int(std::max<qint64>(0, Waits::PortMs - waited.elapsed())))) {
            error = QStringLiteral("morvix-sim is not listening: ") + process.describe();
            return false;
        }
    }
}

bool MorvixSimProcess::waitUntilListening()
{
    // The end of the process also ends the wait, so a failed start is noticed without sitting out
    // the timeout.
    const bool answered = QTest::qWaitFor(
        [this] { return process.output().contains('\n') || process.hasFinished(); },
        Waits::HelperStartMs);
    const QByteArray output = process.output();
    if (!answered || !process.isRunning() || !output.startsWith(listeningMarker))
        return false;
    const qsizetype end = output.indexOf('\n');
    listening = QUrl(QString::fromUtf8(
        output.mid(listeningMarker.size(), end - listeningMarker.size()).trimmed()));
    consumed = end + 1;
    return listening.isValid();
}

bool MorvixSimProcess::handRecordTo(uint user) const
{
#ifdef Q_OS_UNIX
    // chown() needs an existing file. Opening for append creates a missing one and keeps the
    // contents of one that is there.
    QFile file(record);
    return file.open(QIODevice::WriteOnly | QIODevice::Append)
        && ::chown(QFile::encodeName(record).constData(), user, user) == 0;
#else
    // Windows: no setpriv and no uids to hand a file to; no suite runs the agent as another
    // account there.
    Q_UNUSED(user);
    return false;
#endif
}

QStringList MorvixSimProcess::command(const QString &line)
{
    send(line);
    return answer();
}

void MorvixSimProcess::send(const QString &line)
{
    process.write(line.toUtf8() + '\n');
}

QStringList MorvixSimProcess::answer()
{
    QStringList answer;
    const bool answered = QTest::qWaitFor(
        [&] {
            const QByteArray output = process.output();
            qsizetype end;
            // Only complete lines are taken; a partial one stays until its line break arrives.
            // Reading stops at the final line, so with "a", "ok", "b", "ok" waiting, this call
            // returns the first two and the next call the others.
            while ((end = output.indexOf('\n', consumed)) >= 0) {
                const QString text = QString::fromUtf8(output.mid(consumed, end - consumed));
                consumed = end + 1;
                answer.append(text);
                if (text == QLatin1String("ok") || text.startsWith(QLatin1String("error: ")))
                    return true;
            }
            return process.hasFinished();
        },
        Waits::ActionMs);
    // Shows up in the caller's comparison, which then says what did come.
    if (!answered || answer.isEmpty()
        || (answer.last() != QLatin1String("ok")
            && !answer.last().startsWith(QLatin1String("error: "))))
        answer.append(QStringLiteral("(no final line)"));
    return answer;
}

bool MorvixSimProcess::commandSucceeds(const QString &line)
{
    // answer() adds a line of its own when nothing came, so the list has a last element here.
    return command(line).last() == QLatin1String("ok");
}

QList<QJsonObject> MorvixSimProcess::records() const
{
    QFile file(record);
    QList<QJsonObject> lines;
    if (record.isEmpty() || !file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The split leaves an empty piece after the last line break, which is skipped. A line that
        // is not valid JSON becomes an empty object, which the event filters below pass over.
        if (!line.trimmed().isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QList<QJsonObject> MorvixSimProcess::requests(const QString &method) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &line : records()) {
        if (line.value(QLatin1String("event")) == QLatin1String("request")
            && line.value(QLatin1String("method")) == method)
            found.append(line);
    }
    return found;
}

QStringList MorvixSimProcess::methods() const
{
    QStringList found;
    for (const QJsonObject &line : records()) {
        if (line.value(QLatin1String("event")) == QLatin1String("request"))
            found.append(line.value(QLatin1String("method")).toString());
    }
    return found;
}

QList<QJsonObject> MorvixSimProcess::connectionEvents() const
{
    QList<QJsonObject> found;
    for (const QJsonObject &line : records()) {
        const QString event = line.value(QLatin1String("event")).toString();
        if (event == QLatin1String("open") || event == QLatin1String("close"))
            found.append(line);
    }
    return found;
}
