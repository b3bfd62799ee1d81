#pragma once

#include <QtGlobal>

#include <optional>

class QLocalSocket;

// The process at the other end of a connected named pipe (Windows): the server's, as a client
// sees it, or the client's, as the server sees it.
namespace PipePeer {

enum class End { Server, Client };

// None when the system does not say (the pipe has closed, or the socket is not connected).
std::optional<quint32> process(const QLocalSocket &socket, End end);

} // namespace PipePeer
