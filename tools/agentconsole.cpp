#include "agentconsole.h"

#include "simulatedagent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

const QString Ok = QStringLiteral("ok");

QString failure(const QString &why)
{
    return QStringLiteral("error: ") + why;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<SimulatedAgent::BurstKind> burstKind(const QString &word)
{
    if (word.isEmpty())
        return SimulatedAgent::BurstKind::StatusAndStat;
    if (word == QLatin1String("status"))
        return SimulatedAgent::BurstKind::Status;
    if (word == QLatin1String("stat"))
        return SimulatedAgent::BurstKind::Stat;
    return std::nullopt;
}

} // namespace

AgentConsole::AgentConsole(SimulatedAgent *agent, QObject *parent)
    : QObject(parent)
    , agent(agent)
{ }

QString AgentConsole::helpText()
{
    return QStringLiteral(
        "Control commands, one per line on standard input; each answers with its output and\n"
        "then a line \"ok\" or \"error: <why>\":\n"
        "  lost [TEXT]          announce a lost tunnel (id 6) with TEXT as result\n"
        "  closed [TEXT]        announce a closed tunnel (id 3) with TEXT as result\n"
        "  silent on|off        take requests in without acting on or answering them\n"
        "  delay MS             hold every reply back for MS milliseconds\n"
        "  reject [PASSWORD]    refuse connect/reconnect with this password (none: refuse none)\n"
        "  tunnel up|down       set the tunnel state without telling the front end\n"
        "  script METHOD TEXT   answer the next METHOD request with TEXT, verbatim\n"
        "  raw TEXT             send TEXT as a text frame\n"
        "  binary TEXT          send TEXT as a binary frame\n"
        "  burst COUNT [KIND]   send COUNT status and stat replies unasked, in turn, or only\n"
        "                       KIND (status or stat); prints the last one sent\n"
        "  drop                 cut every connection without a WebSocket close\n"
        "  requests             print the requests received so far, one JSON line each\n"
        "  clear                forget the requests received so far\n"
        "  state                print the tunnel state and the number of connections\n"
        "  quit                 stop the simulated agent");
}

QStringList AgentConsole::execute(const QString &line)
{
    QString text = line;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    while (text.startsWith(QLatin1Char(' ')) || text.startsWith(QLatin1Char('\t')))
        text.remove(0, 1);
    if (text.trimmed().isEmpty())
        return {};
    const int blank = text.indexOf(QLatin1Char(' '));
    const QString command = blank < 0 ? text : text.left(blank);
    // The argument is kept verbatim apart from the one blank after the command, so raw frames
    // and scripted replies can carry any text.
    const QString argument = blank < 0 ? QString() : text.mid(blank + 1);
    const QString word = argument.trimmed();

    if (command == QLatin1String("lost")) {
        if (word.isEmpty())
            agent->sendTunnelLost();
        else
            agent->sendTunnelLost(argument);
        return { Ok };
    }
    if (command == QLatin1String("closed")) {
        if (word.isEmpty())
            agent->sendClosed();
        else
            agent->sendClosed(argument);
        return { Ok };
    }
    if (command == QLatin1String("silent") || command == QLatin1String("tunnel")) {
        const bool on = word == QLatin1String("on") || word == QLatin1String("up");
        const bool off = word == QLatin1String("off") || word == QLatin1String("down");
        if (!on && !off)
            return { failure(command == QLatin1String("silent")
                    ? QStringLiteral("say on or off")
                    : QStringLiteral("say up or down")) };
        if (command == QLatin1String("silent"))
            agent->setSilent(on);
        else
            agent->setTunnelUp(on);
        return { Ok };
    }
    if (command == QLatin1String("delay")) {
        bool number = false;
        const int milliseconds = word.toInt(&number);
        if (!number || milliseconds < 0)
            return { failure(QStringLiteral("say a number of milliseconds")) };
        agent->setReplyDelay(milliseconds);
        return { Ok };
    }
    if (command == QLatin1String("reject")) {
        agent->setRejectedPassword(word);
        return { Ok };
    }
    if (command == QLatin1String("script")) {
        const int split = word.indexOf(QLatin1Char(' '));
        if (split < 0)
            return { failure(QStringLiteral("say the method and the reply text")) };
        agent->scriptRawReply(word.left(split), word.mid(split + 1));
        return { Ok };
    }
    if (command == QLatin1String("raw")) {
        agent->sendText(argument);
        return { Ok };
    }
    if (command == QLatin1String("binary")) {
        agent->sendBinary(argument.toUtf8());
        return { Ok };
    }
    if (command == QLatin1String("burst")) {
        const QStringList words = word.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool number = false;
        const int count = words.value(0).toInt(&number);
        const std::optional<SimulatedAgent::BurstKind> kind = burstKind(words.value(1));
        if (!number || count < 0 || words.size() > 2 || !kind)
            return { failure(QStringLiteral("say a count and status, stat or nothing")) };
        const QString last = agent->sendBurst(count, *kind);
        return last.isEmpty() ? QStringList { Ok } : QStringList { last, Ok };
    }
    if (command == QLatin1String("drop")) {
        agent->dropConnections();
        return { Ok };
    }
    if (command == QLatin1String("requests")) {
        QStringList output;
        const QList<ReceivedRequest> requests = agent->requests();
        for (const ReceivedRequest &request : requests)
            output.append(compact(SimulatedAgent::recordLine(request)));
        output.append(Ok);
        return output;
    }
    if (command == QLatin1String("clear")) {
        agent->clearRequests();
        return { Ok };
    }
    if (command == QLatin1String("state")) {
        const QJsonObject state {
            { QStringLiteral("tunnel"), agent->isTunnelUp() },
            { QStringLiteral("connections"), agent->connectionCount() },
            { QStringLiteral("requests"), int(agent->requests().size()) },
            { QStringLiteral("silent"), agent->isSilent() },
        };
        return { compact(state), Ok };
    }
    if (command == QLatin1String("help"))
        return helpText().split(QLatin1Char('\n'), Qt::SkipEmptyParts) << Ok;
    if (command == QLatin1String("quit")) {
        emit quitRequested();
        return { Ok };
    }
    return { failure(QStringLiteral("unknown command \"%1\", try help").arg(command)) };
}
