#pragma once

class QLocalSocket;

// Windows lets only the process the user just started take the foreground. A second start hands
// that right to the first instance it is connected to, so the first can bring its window
// forward instead of only flashing its taskbar button.
namespace ForegroundHandover {

// Lets the process at the other end of `socket`, a named pipe's server, take the foreground.
// False when the system did not allow it (it then keeps the right for itself).
bool allowServer(const QLocalSocket &socket);

} // namespace ForegroundHandover
