/*
 * Turns one line of text into a call on a SimulatedAgent and the lines that answer it. execute()
 * splits the line into a name and an argument, looks the name up in the table of commands and
 * calls that row's handler. The handler checks its argument first, then acts on the agent and
 * returns its output ending in "ok", or a single "error: " line with the agent left as it was. The
 * console keeps nothing between lines; what a command changes lives in the agent.
 */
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
    // The compact form has no line breaks of its own and JSON escapes those inside strings, so an
    // object takes exactly one line of an answer.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// An empty word means that no kind was given and selects both. An unknown word such as "stats"
// gives nothing, so burst() can report it instead of sending the wrong replies.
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

// What follows a command's name: verbatim apart from the one blank after the name, so raw frames
// and scripted replies can carry any text, and trimmed for commands that take a word.
struct Argument
{
    // For "raw  hi ", with two blanks before the text and one after it, verbatim is " hi " and
    // word is "hi".
    QString verbatim;
    QString word;
};

using Handler = QStringList (*)(AgentConsole &console, SimulatedAgent &agent, const Argument &);

// On or off, told by one of two words; nothing when the word is neither.
std::optional<bool> switchedOn(const QString &word, const char *on, const char *off)
{
    if (word == QLatin1String(on))
        return true;
    if (word == QLatin1String(off))
        return false;
    return std::nullopt;
}

QStringList lost(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    // The test uses the trimmed word but the text sent is the verbatim one: "lost" followed by
    // nothing but blanks counts as no text and leaves the choice of result to SimulatedAgent.
    // closed() follows the same rule.
    if (argument.word.isEmpty())
        agent.sendTunnelLost();
    else
        agent.sendTunnelLost(argument.verbatim);
    return { Ok };
}

QStringList closed(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    if (argument.word.isEmpty())
        agent.sendClosed();
    else
        agent.sendClosed(argument.verbatim);
    return { Ok };
}

QStringList silent(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    const std::optional<bool> on = switchedOn(argument.word, "on", "off");
    if (!on)
        return { failure(QStringLiteral("say on or off")) };
    agent.setSilent(*on);
    return { Ok };
}

QStringList delay(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    bool number = false;
    // toInt() also fails on an empty word, so "delay" alone is an error and keeps the delay in
    // force; "delay 0" is the way to end it.
    const int milliseconds = argument.word.toInt(&number);
    if (!number || milliseconds < 0)
        return { failure(QStringLiteral("say a number of milliseconds")) };
    agent.setReplyDelay(milliseconds);
    return { Ok };
}

QStringList reject(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    // An empty word is passed on rather than refused: "reject" alone clears the password set
    // before.
    agent.setRejectedPassword(argument.word);
    return { Ok };
}

QStringList tunnel(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    const std::optional<bool> up = switchedOn(argument.word, "up", "down");
    if (!up)
        return { failure(QStringLiteral("say up or down")) };
    agent.setTunnelUp(*up);
    return { Ok };
}

QStringList script(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    // Only the first blank separates, so the reply may hold blanks itself: "status {"id": 1}"
    // gives the method status and the text {"id": 1}. A method alone has no blank and is refused.
    const int split = argument.word.indexOf(QLatin1Char(' '));
    if (split < 0)
        return { failure(QStringLiteral("say the method and the reply text")) };
    agent.scriptRawReply(argument.word.left(split), argument.word.mid(split + 1));
    return { Ok };
}

QStringList raw(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    agent.sendText(argument.verbatim);
    return { Ok };
}

QStringList binary(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    agent.sendBinary(argument.verbatim.toUtf8());
    return { Ok };
}

QStringList burst(AgentConsole &, SimulatedAgent &agent, const Argument &argument)
{
    // value() gives an empty string past the end of the list. So "burst" alone fails in toInt(),
    // "burst 3" gets the default kind, and "burst 3 stat now" is refused for its third word, all
    // before anything is sent.
    const QStringList words = argument.word.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool number = false;
    const int count = words.value(0).toInt(&number);
    const std::optional<SimulatedAgent::BurstKind> kind = burstKind(words.value(1));
    if (!number || count < 0 || words.size() > 2 || !kind)
        return { failure(QStringLiteral("say a count and status, stat or nothing")) };
    const QString last = agent.sendBurst(count, *kind);
    return last.isEmpty() ? QStringList { Ok } : QStringList { last, Ok };
}

QStringList drop(AgentConsole &, SimulatedAgent &agent, const Argument &)
{
    agent.dropConnections();
    return { Ok };
}

QStringList requests(AgentConsole &, SimulatedAgent &agent, const Argument &)
{
    QStringList output;
    const QList<ReceivedRequest> received = agent.requests();
    for (const ReceivedRequest &request : received)
        output.append(compact(SimulatedAgent::recordLine(request)));
    output.append(Ok);
    return output;
}

QStringList clear(AgentConsole &, SimulatedAgent &agent, const Argument &)
{
    agent.clearRequests();
    return { Ok };
}

QStringList state(AgentConsole &, SimulatedAgent &agent, const Argument &)
{
    const QJsonObject state {
        { QStringLiteral("tunnel"), agent.isTunnelUp() },
        { QStringLiteral("connections"), agent.connectionCount() },
        { QStringLiteral("requests"), int(agent.requests().size()) },
        { QStringLiteral("silent"), agent.isSilent() },
    };
    return { compact(state), Ok };
}

QStringList help(AgentConsole &, SimulatedAgent &, const Argument &)
{
    return AgentConsole::helpText().split(QLatin1Char('\n'), Qt::SkipEmptyParts) << Ok;
}

QStringList quit(AgentConsole &console, SimulatedAgent &, const Argument &)
{
    // The signal goes out before "ok" is returned to the caller, so a receiver should act on it
    // later, as main() does through a queued connection.
    emit console.quitRequested();
    return { Ok };
}

struct Command
{
    const char *name;
    // Empty, not null, for a command without arguments: helpText() reads the first character to
    // decide whether to print any.
    const char *arguments;
    // What the help says; a line break continues it in the description's column.
    const char *description;
    Handler handler;
};

// Every command: the dispatch and the help both read this.
const Command commands[] = {
    { "lost", "[TEXT]", "announce a lost tunnel (id 6) with TEXT as result", lost },
    { "closed", "[TEXT]", "announce a closed tunnel (id 3) with TEXT as result", closed },
    { "silent", "on|off", "take requests in without acting on or answering them", silent },
    { "delay", "MS", "hold every reply back for MS milliseconds", delay },
    { "reject", "[PASSWORD]", "refuse connect/reconnect with this password (none: refuse none)",
        reject },
    { "tunnel", "up|down", "set the tunnel state without telling the front end", tunnel },
    { "script", "METHOD TEXT", "answer the next METHOD request with TEXT, verbatim", script },
    { "raw", "TEXT", "send TEXT as a text frame", raw },
    { "binary", "TEXT", "send TEXT as a binary frame", binary },
    { "burst", "COUNT [KIND]",
        "send COUNT status and stat replies unasked, in turn, or only\n"
        "KIND (status or stat); prints the last one sent",
        burst },
    { "drop", "", "cut every connection without a WebSocket close", drop },
    { "requests", "", "print the requests received so far, one JSON line each", requests },
    { "clear", "", "forget the requests received so far", clear },
    { "state", "", "print the tunnel state and the number of connections", state },
    { "help", "", "print this list", help },
    { "quit", "", "stop the simulated agent", quit },
};

// Where the descriptions start in the help.
constexpr int DescriptionColumn = 23;

} // namespace

AgentConsole::AgentConsole(SimulatedAgent *agent, QObject *parent)
    : QObject(parent)
    , agent(agent)
{ }

QString AgentConsole::helpText()
{
    QStringList lines {
        QStringLiteral("Control commands, one per line on standard input; each answers with its "
                       "output and"),
        QStringLiteral("then a line \"ok\" or \"error: <why>\":"),
    };
    const QString indent(DescriptionColumn, QLatin1Char(' '));
    for (const Command &command : commands) {
        QString usage = QLatin1String("  ") + QLatin1String(command.name);
        if (*command.arguments)
            usage += QLatin1Char(' ') + QLatin1String(command.arguments);
        const QStringList description
            = QString::fromLatin1(command.description).split(QLatin1Char('\n'));
        // Padding to 22 characters and adding one blank starts the description at column 23. "
        // burst COUNT [KIND]" has 20 characters and so gets three blanks; a usage longer than 22
        // would not be cut, but would push its description to the right.
        lines.append(
            usage.leftJustified(DescriptionColumn - 1) + QLatin1Char(' ') + description.first());
        for (qsizetype i = 1; i < description.size(); ++i)
            lines.append(indent + description.at(i));
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList AgentConsole::execute(const QString &line)
{
    QString text = line;
    // Only line ends are cut from the end, since trailing blanks may belong to the text of "raw"
    // or "binary". Leading blanks and tabs go, so that the name starts at position 0.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    while (text.startsWith(QLatin1Char(' ')) || text.startsWith(QLatin1Char('\t')))
        text.remove(0, 1);
    // A blank line gets no answer at all, not even "ok", so a script must not wait for one after
    // sending it.
    if (text.trimmed().isEmpty())
        return {};
    const int blank = text.indexOf(QLatin1Char(' '));
    const QString name = blank < 0 ? text : text.left(blank);
    Argument argument;
    argument.verbatim = blank < 0 ? QString() : text.mid(blank + 1);
    argument.word = argument.verbatim.trimmed();

    // Names match whole and by case: "Lost" runs through the table and ends as an unknown command.
    for (const Command &command : commands) {
        if (name == QLatin1String(command.name))
            return command.handler(*this, *agent, argument);
    }
    return { failure(QStringLiteral("unknown command \"%1\", try help").arg(name)) };
}
