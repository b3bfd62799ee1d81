/*
 * Builds the parameter objects sent to the agent and turns its replies into plain structs and
 * strings. The functions keep no state and work only on their arguments. Reading never reports
 * failure: Qt's conversions give a default for a value of the wrong type, so an error reply has to
 * be told apart with isErrorReply first, or it would read as a status or counters full of
 * defaults.
 */
#include "agentprotocol.h"

QJsonObject configParams(const AgentSettings &settings, const QString &logPath,
    const QString &agentName, const QString &agentVersion)
{
    return QJsonObject {
        { QStringLiteral("log_level"),
            settings.debug ? QStringLiteral("Debug") : QStringLiteral("Info") },
        { QStringLiteral("log_path"), logPath },
        // The setting reads "block untrusted servers"; the agent wants the opposite question.
        { QStringLiteral("skip_verify"), !settings.block },
        { QStringLiteral("cisco_compat"), settings.ciscoCompat },
        { QStringLiteral("no_dtls"), settings.noDtls },
        { QStringLiteral("agent_name"), agentName },
        { QStringLiteral("agent_version"), agentVersion },
    };
}

QJsonObject connectParams(const QJsonObject &profile, const QString &otp)
{
    QJsonObject params = profile;
    if (!otp.isEmpty()) {
        const QString password = profile.value(QLatin1String("password")).toString();
        // insert replaces the stored value in the copy only, so the caller's profile never holds
        // the one-time password: "abc" and "123456" go out as "abc123456". Without a stored
        // password string, the one-time password goes alone.
        params.insert(QStringLiteral("password"), password + otp);
    }
    return params;
}

bool isConnectSuccess(const QJsonValue &value)
{
    // Null, a string and an absent result all count as success.
    return !value.isObject();
}

bool isErrorReply(const QJsonValue &value)
{
    // A value that is no object converts to an empty one, so it is not an error; a "code" of 0 is.
    return value.toObject().contains(QLatin1String("code"));
}

QString TunnelStatus::channelType() const
{
    return dtlsConnected ? QStringLiteral("DTLS") : QStringLiteral("TLS");
}

QString TunnelStatus::dnsText() const
{
    return dns.join(QLatin1Char(','));
}

TunnelStatus readStatus(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    TunnelStatus status;
    status.dtlsConnected = object.value(QLatin1String("DtlsConnected")).toBool(false);
    status.tlsCipherSuite = object.value(QLatin1String("TLSCipherSuite")).toString();
    status.dtlsCipherSuite = object.value(QLatin1String("DTLSCipherSuite")).toString();
    status.dtlsPort = object.value(QLatin1String("DTLSPort")).toString();
    status.serverAddress = object.value(QLatin1String("ServerAddress")).toString();
    status.localAddress = object.value(QLatin1String("LocalAddress")).toString();
    status.vpnAddress = object.value(QLatin1String("VPNAddress")).toString();
    status.mtu = object.value(QLatin1String("MTU")).toInt(0);
    // Only the strings count: a stray number or null among the servers would otherwise show as
    // an empty entry between two commas.
    const QJsonArray dns = object.value(QLatin1String("DNS")).toArray();
    for (const QJsonValue &server : dns) {
        if (server.isString())
            status.dns.append(server.toString());
    }
    status.splitInclude = object.value(QLatin1String("SplitInclude")).toArray();
    status.splitExclude = object.value(QLatin1String("SplitExclude")).toArray();
    return status;
}

TrafficStat readStat(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    TrafficStat stat;
    // Read as double because toInt would give its default for counts beyond int, such as
    // 3000000000.
    stat.bytesSent = object.value(QLatin1String("bytesSent")).toDouble(0);
    stat.bytesReceived = object.value(QLatin1String("bytesReceived")).toDouble(0);
    return stat;
}

QString replyText(const QJsonValue &value)
{
    return value.toString();
}

QString shownText(const QString &text)
{
    if (text.size() <= maxShownLength)
        return text;
    // The limit counts UTF-16 units; a character made of a surrogate pair goes whole or not at all.
    qsizetype cut = maxShownLength;
    // at(cut) is in range because the text is longer than the limit. A pair at indexes 1023 and
    // 1024 moves the cut to 1023.
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}
