/*
 * Turns a local socket into the process ID at the chosen end of its pipe, giving none without a
 * usable handle or when the query fails.
 */
#include "pipepeer.h"

#include <QLocalSocket>

#include <windows.h>

std::optional<quint32> PipePeer::process(const QLocalSocket &socket, End end)
{
    // On Windows a local socket's descriptor is the pipe's handle.
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    ULONG pid = 0;
    // An unconnected socket's descriptor is -1, the same value as INVALID_HANDLE_VALUE.
    if (pipe == INVALID_HANDLE_VALUE || pipe == nullptr)
        return std::nullopt;
    const BOOL known = end == End::Server ? ::GetNamedPipeServerProcessId(pipe, &pid)
                                          : ::GetNamedPipeClientProcessId(pipe, &pid);
    if (!known)
        return std::nullopt;
    return quint32(pid);
}
