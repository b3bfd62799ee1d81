#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// What the front end and the agent "morvix" say to each other, apart from the transport: the
// endpoint, the fixed request ids, and the shapes of parameters and replies. Nothing here knows
// about widgets; callers pass in the values they hold.

// The agent listens only on loopback.
inline constexpr char agentUrl[] = "ws://127.0.0.1:6210/rpc";
inline constexpr char agentHost[] = "127.0.0.1";
inline constexpr quint16 agentPort = 6210;
inline constexpr char agentPath[] = "/rpc";

// Every request kind travels under its own id, and replies are routed by id alone, so these
// values are part of the contract with the agent. No message uses id 5; ids 3 and 6 may also
// arrive unasked, when the agent closes or loses a tunnel by itself.
enum AgentRequestId : int {
    StatusId = 0,
    ConfigId = 1,
    ConnectId = 2,
    DisconnectId = 3,
    ReconnectId = 4,
    TunnelLostId = 6,
    StatId = 7,
};

// The four settings that concern the agent, as the settings tab holds them.
struct AgentSettings
{
    bool debug = false;
    bool block = true;
    bool ciscoCompat = false;
    bool noDtls = false;
};

// Parameters of "config": the four settings plus the log directory and our name and version.
QJsonObject configParams(const AgentSettings &settings, const QString &logPath,
    const QString &agentName, const QString &agentVersion);

// Parameters of "connect": the profile as stored, with the one-time password appended to the
// password when one was typed.
QJsonObject connectParams(const QJsonObject &profile, const QString &otp);

// A connect or reconnect succeeded unless the agent answered with an object; the type decides,
// not the content.
bool isConnectSuccess(const QJsonValue &value);

// A "status" or "stat" reply failed exactly when it carries a "code".
bool isErrorReply(const QJsonValue &value);

// The reply to "status". Every member is optional on the wire; a missing or wrongly typed one
// reads as its default.
struct TunnelStatus
{
    bool dtlsConnected = false;
    QString tlsCipherSuite;
    QString dtlsCipherSuite;
    QString dtlsPort;
    QString serverAddress;
    QString localAddress;
    QString vpnAddress;
    int mtu = 0;
    QStringList dns;
    QJsonArray splitInclude;
    QJsonArray splitExclude;

    QString channelType() const;
    QString dnsText() const;
};

TunnelStatus readStatus(const QJsonValue &value);

// The reply to "stat": the tunnel's traffic counters.
struct TrafficStat
{
    double bytesSent = 0;
    double bytesReceived = 0;
};

TrafficStat readStat(const QJsonValue &value);

// The text the status line shows for a reply: strings as they are, anything else as empty text.
QString replyText(const QJsonValue &value);

// An agent's text as the window shows it: labels and message boxes lay out every character, so
// a runaway agent could freeze the window for minutes with one long string. Beyond this length
// nothing more is readable anyway; the rest is cut and marked with an ellipsis.
inline constexpr int maxShownLength = 1024;
QString shownText(const QString &text);
