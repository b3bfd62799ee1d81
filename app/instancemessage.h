#pragma once

#include <QByteArray>

// What a later start of the program tells the running instance over the single-instance socket.
// The first line is all that earlier releases send and read: an instance that knows only that
// line still hears a start that adds more. A start that was launched with an activation token
// (XDG_ACTIVATION_TOKEN, handed out by a Wayland desktop's launcher) adds it on a second line, so
// the running instance can ask the compositor to bring its window forward with it.
class InstanceMessage final
{
public:
    enum class Status {
        Incomplete, // wait for more bytes, or for the sender to close
        Complete, // a start, with or without a token
        Invalid, // not our message: drop the connection
    };

    // The bytes a start sends; the token goes along only when it can be used.
    static QByteArray encode(const QByteArray &activationToken);

    // Reads the bytes received so far on one connection; `senderClosed` when no more can come.
    // On Complete, `activationToken` holds the token, or is empty when there was none or it
    // could not be used.
    static Status decode(const QByteArray &bytes, bool senderClosed, QByteArray *activationToken);

    // A token is handed on only when it is plain printable text of a sane length: it ends up in
    // the environment and in a request to the compositor.
    static bool isUsableToken(const QByteArray &token);

    // The most a complete message can take; a connection that sends more is not one of ours.
    static qsizetype maximumSize();
};
