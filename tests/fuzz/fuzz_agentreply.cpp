// Text messages from the agent as the link and the protocol read them, without a window: the
// link routes each message by its id to the handler waiting for it, and the protocol reads the
// reply's shape (status, statistics, connect result, texts for the status line). This reaches the
// parsing at its own speed; what the window then does with the values is the agentmessage
// harness's part.
//
// Input: one text message, as the socket hands it over.

#include "agentprotocol.h"
#include "fuzzsupport.h"
#include "jsonrpcwebsocketclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

JsonRpcWebSocketClient *link = nullptr;
int calls = 0;
int lastId = -1;
QJsonValue lastValue;

const int handledIds[]
    = { StatusId, ConfigId, ConnectId, DisconnectId, ReconnectId, TunnelLostId, StatId };

// A text the window shows is the agent's own, cut to a readable length with a mark, and never
// splits a character.
void checkShown(const QString &text)
{
    const QString shown = shownText(text);
    if (text.size() <= maxShownLength) {
        require(shown == text, "a short text was changed for showing");
        return;
    }
    require(shown.endsWith(QChar(0x2026)), "a cut text lacks its ellipsis");
    require(shown.size() <= maxShownLength + 1, "a cut text is still too long");
    const QString kept = shown.chopped(1);
    require(text.startsWith(kept), "a cut text is not the start of the original");
    require(!kept.back().isHighSurrogate(), "a cut split a character in two");
}

void checkStatus(const QJsonValue &value)
{
    const TunnelStatus status = readStatus(value);
    require(status.channelType() == QLatin1String(status.dtlsConnected ? "DTLS" : "TLS"),
        "the channel type does not follow the DTLS flag");
    // The servers listed are the strings of the reply's list, in order, and nothing else.
    QStringList strings;
    for (const QJsonValue &server : value.toObject().value(QLatin1String("DNS")).toArray()) {
        if (server.isString())
            strings.append(server.toString());
    }
    require(status.dns == strings, "the DNS servers are not the reply's strings");
    if (!value.isObject())
        require(status.mtu == 0 && status.dns.isEmpty() && status.splitInclude.isEmpty()
                && status.splitExclude.isEmpty() && status.serverAddress.isEmpty(),
            "a reply that is no object gave a status");
    for (const QString &text : { status.tlsCipherSuite, status.dtlsCipherSuite, status.dtlsPort,
             status.serverAddress, status.localAddress, status.vpnAddress, status.dnsText() })
        checkShown(text);
}

void checkStat(const QJsonValue &value)
{
    const TrafficStat stat = readStat(value);
    if (!value.isObject())
        require(stat.bytesSent == 0 && stat.bytesReceived == 0, "a stat that is no object counted");
}

void checkReply(int id, const QJsonValue &value)
{
    require(replyText(value) == (value.isString() ? value.toString() : QString()),
        "the status line's text is not the reply's string");
    checkShown(replyText(value));
    switch (id) {
    case StatusId:
        isErrorReply(value);
        checkStatus(value);
        break;
    case StatId:
        isErrorReply(value);
        checkStat(value);
        break;
    case ConnectId:
    case ReconnectId:
        require(isConnectSuccess(value) == !value.isObject(),
            "a connect result was judged by more than its type");
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    // Never opened: messages are handed to it as its socket would hand them over.
    link = new JsonRpcWebSocketClient;
    for (const int id : handledIds) {
        link->registerHandler(id, [id](const QJsonValue &value) {
            ++calls;
            lastId = id;
            lastValue = value;
        });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    calls = 0;
    lastId = -1;
    const QByteArray message(reinterpret_cast<const char *>(data), qsizetype(size));
    link->onTextMessageReceived(QString::fromUtf8(message));
    require(calls <= 1, "one message reached more than one handler");
    if (calls == 0)
        return 0;

    // Replies are routed by id alone, and an error wins over a result.
    const QJsonObject object
        = QJsonDocument::fromJson(QString::fromUtf8(message).toUtf8()).object();
    require(object.value(QLatin1String("id")).toInt(0) == lastId,
        "a message reached the handler of another id");
    require(lastValue
            == object.value(
                QLatin1String(object.contains(QLatin1String("error")) ? "error" : "result")),
        "the handler was given something other than the message's error or result");
    checkReply(lastId, lastValue);
    return 0;
}
