#include "instancemessage.h"

#include <algorithm>

namespace {

const QByteArray startLine = QByteArrayLiteral("instance-started\n");
const QByteArray tokenPrefix = QByteArrayLiteral("activation-token ");
// Launchers' tokens are short (a UUID, a desktop's startup id); this leaves ample room.
constexpr qsizetype maximumTokenSize = 512;

} // namespace

QByteArray InstanceMessage::encode(const QByteArray &activationToken)
{
    if (!isUsableToken(activationToken))
        return startLine;
    return startLine + tokenPrefix + activationToken + '\n';
}

InstanceMessage::Status InstanceMessage::decode(
    const QByteArray &bytes, bool senderClosed, QByteArray *activationToken)
{
    activationToken->clear();
    if (!bytes.startsWith(startLine.left(bytes.size())))
        return Status::Invalid;
    if (bytes.size() < startLine.size())
        return senderClosed ? Status::Invalid : Status::Incomplete;

    // After the first line come whole lines; the token's is the one we know, any other is left
    // for a later release to use. An earlier release sends the first line alone and closes.
    qsizetype from = startLine.size();
    for (qsizetype end; (end = bytes.indexOf('\n', from)) >= 0; from = end + 1) {
        const QByteArray line = bytes.mid(from, end - from);
        if (!line.startsWith(tokenPrefix))
            continue;
        // A start is still a start when its token cannot be used: the window comes back without.
        const QByteArray token = line.mid(tokenPrefix.size());
        if (isUsableToken(token))
            *activationToken = token;
        return Status::Complete;
    }
    // Whatever a sender that keeps the line open adds, its start has been heard.
    if (senderClosed || bytes.size() >= maximumSize())
        return Status::Complete;
    return Status::Incomplete;
}

bool InstanceMessage::isUsableToken(const QByteArray &token)
{
    if (token.isEmpty() || token.size() > maximumTokenSize)
        return false;
    return std::all_of(token.cbegin(), token.cend(), [](char c) { return c > ' ' && c < 0x7f; });
}

qsizetype InstanceMessage::maximumSize()
{
    return startLine.size() + tokenPrefix.size() + maximumTokenSize + 1;
}
