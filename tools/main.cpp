/*
 * Runs a SimulatedAgent as a console program that another process can drive through its standard
 * streams. The options are parsed and checked first, and a bad one ends the program with code 2
 * before anything listens. Then the agent is configured and starts listening, the traces and the
 * console are connected, and the "listening" line tells the driver to go ahead. From there the
 * event loop passes each line of standard input to AgentConsole and writes its answer to standard
 * output, while the trace goes to standard error, so the two never mix.
 */
#include "agentconsole.h"
#include "simulatedagent.h"
#include "stdinreader.h"

#include "agentprotocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTextStream>

#ifdef Q_OS_WIN
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#endif

namespace {

QTextStream &out()
{
    // One stream for the whole program, made on first use, so all writers share one buffer and
    // their output keeps its order. On Windows that first use comes after main() has switched
    // stdout to binary mode.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString &text)
{
    err() << "morvix-sim: " << text << Qt::endl;
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
#ifdef Q_OS_WIN
    // The answers are read by programs, line by line: end them with "\n" as on every other
    // platform, where the C runtime's text mode would write "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication::setApplicationName(QStringLiteral("morvix-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "A simulated morvix agent for development and tests: answers the Corvane front end's\n"
            "JSON-RPC requests on a loopback WebSocket and writes morvix.log into the log_path\n"
            "of the last \"config\". Prints \"listening <url>\" on standard output when ready.\n"
            "Passwords and secrets are never written out: in the record file, the \"requests\"\n"
            "output and the trace they appear as \"sha256:<hex of the UTF-8 value>\", and the\n"
            "log never mentions them.\n\n")
        + AgentConsole::helpText());
    parser.addHelpOption();
    const QCommandLineOption addressOption(QStringLiteral("address"),
        QStringLiteral("Loopback address to listen on (default %1).").arg(QLatin1String(agentHost)),
        QStringLiteral("address"), QLatin1String(agentHost));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port to listen on; 0 picks a free one (default %1).").arg(agentPort),
        QStringLiteral("port"), QString::number(agentPort));
    const QCommandLineOption pathOption(QStringLiteral("path"),
        QStringLiteral("URL path to serve; other paths are closed with code 1008 (default %1).")
            .arg(QLatin1String(agentPath)),
        QStringLiteral("path"), QLatin1String(agentPath));
    const QCommandLineOption rejectOption(QStringLiteral("reject-password"),
        QStringLiteral("Refuse connect and reconnect whose password (OTP included) is exactly "
                       "this text, with an error object {\"code\": %1, \"message\": ...}.")
            .arg(SimulatedAgent::AuthenticationFailed),
        QStringLiteral("text"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
        QStringLiteral("Append one JSON line per received request and per connection event to "
                       "this file: {\"event\":\"request\",\"frame\":\"binary\"|\"text\","
                       "\"bytes\":n,\"compact\":bool,\"id\":...,\"jsonrpc\":...,\"method\":...,"
                       "\"params\":{...}}, {\"event\":\"open\",\"path\":...}, "
                       "{\"event\":\"close\",\"code\":n,\"reason\":...}, "
                       "{\"event\":\"refused\",\"path\":...}."),
        QStringLiteral("file"));
    const QCommandLineOption delayOption(QStringLiteral("delay"),
        QStringLiteral("Hold every reply back for this many milliseconds."), QStringLiteral("ms"),
        QStringLiteral("0"));
    const QCommandLineOption routesOption(QStringLiteral("routes"),
        QStringLiteral("List this many secured routes (10.0.0.0/24, 10.0.1.0/24, ...) in every "
                       "status in place of the usual three, up to %1.")
            .arg(SimulatedAgent::MaxRouteCount),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption silentOption(
        QStringLiteral("silent"), QStringLiteral("Start silent: take requests in, answer none."));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"), QStringLiteral("Do not trace the traffic on standard error."));
    const QCommandLineOption eofOption(QStringLiteral("quit-on-eof"),
        QStringLiteral("Stop when standard input ends, so the agent goes away with the process "
                       "that drives it."));
    parser.addOptions({ addressOption, portOption, pathOption, rejectOption, recordOption,
        delayOption, routesOption, silentOption, quietOption, eofOption });
    // Handles --help and unknown options by itself, ending the program there; the code below sees
    // only options the parser knows, with values still unchecked.
    parser.process(app);

    const QHostAddress address(parser.value(addressOption));
    if (address.isNull() || !address.isLoopback())
        return fail(QStringLiteral("--address must be a loopback address"));
    bool number = false;
    const uint port = parser.value(portOption).toUInt(&number);
    // The upper bound matters because the port is narrowed to quint16 below: 70000 would otherwise
    // quietly become 4464.
    if (!number || port > 65535)
        return fail(QStringLiteral("--port must be a number from 0 to 65535"));
    // The flag is shared by the checks, which works because each conversion sets it anew and it is
    // read before the next one.
    const int delay = parser.value(delayOption).toInt(&number);
    if (!number || delay < 0)
        return fail(QStringLiteral("--delay must be a number of milliseconds"));
    const int routes = parser.value(routesOption).toInt(&number);
    if (!number || routes < 0 || routes > SimulatedAgent::MaxRouteCount)
        return fail(QStringLiteral("--routes must be a number from 0 to %1")
                        .arg(SimulatedAgent::MaxRouteCount));
    const QString path = parser.value(pathOption);
    if (!path.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("--path must start with \"/\""));

    // All settings are made before listen(), so the first connection already meets the delay, the
    // silence and the record file asked for.
    SimulatedAgent agent;
    agent.setRejectedPassword(parser.value(rejectOption));
    agent.setRecordFile(parser.value(recordOption));
    agent.setReplyDelay(delay);
    agent.setRouteCount(routes);
    agent.setSilent(parser.isSet(silentOption));
    if (!agent.listen(address, quint16(port), path))
        return fail(QStringLiteral("cannot listen on %1 port %2: %3")
                        .arg(address.toString())
                        .arg(port)
                        .arg(agent.errorString()));

    // With --quiet the traces are not connected at all. Otherwise each one ends in Qt::endl, which
    // flushes, so a driver reading standard error sees the traffic as it happens.
    if (!parser.isSet(quietOption)) {
        QObject::connect(
            &agent, &SimulatedAgent::requestReceived, &agent, [](const ReceivedRequest &request) {
                err() << "<- "
                      << QJsonDocument(SimulatedAgent::recordLine(request))
                             .toJson(QJsonDocument::Compact)
                      << Qt::endl;
            });
        QObject::connect(&agent, &SimulatedAgent::messageSent, &agent,
            [](const QString &text) { err() << "-> " << text << Qt::endl; });
        QObject::connect(&agent, &SimulatedAgent::clientConnected, &agent,
            [] { err() << "connection opened" << Qt::endl; });
        QObject::connect(&agent, &SimulatedAgent::clientDisconnected, &agent,
            [](int code, const QString &reason) {
                err() << "connection closed, code " << code << ' ' << reason << Qt::endl;
            });
    }

    // The console holds a plain pointer to the agent, and the lambda below a reference to the
    // console. Locals are destroyed in reverse order, so the reader goes first, then the console,
    // then the agent; keep the declarations in this order.
    AgentConsole console(&agent);
    StdinReader input;
    QObject::connect(&input, &StdinReader::lineReceived, &console, [&console](const QString &line) {
        const QStringList output = console.execute(line);
        for (const QString &text : output)
            out() << text << '\n';
        // One flush after the whole answer: without it the lines could stay in the buffer while
        // the driver waits for "ok". A blank input line yields no output, so nothing is written
        // for it.
        out().flush();
    });
    // Quit from the event loop, after the command's "ok" has gone out.
    QObject::connect(&console, &AgentConsole::quitRequested, &app, &QCoreApplication::quit,
        Qt::QueuedConnection);
    // Without the option, the end of standard input stops nothing and the agent goes on serving.
    if (parser.isSet(eofOption))
        QObject::connect(&input, &StdinReader::finished, &app, &QCoreApplication::quit);

    // Printed only after listen() has succeeded and flushed at once, because a driver may wait for
    // this line before it connects. The address comes from the agent rather than from the options,
    // as port 0 leaves the choice of port open until then.
    out() << "listening " << agent.url().toString() << Qt::endl;
    return app.exec();
}
