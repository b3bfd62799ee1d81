#pragma once

#include <QtGlobal>

// Windows lets only the process the user just started take the foreground. A second start hands
// that right to the first instance it is connected to, so the first can bring its window
// forward instead of only flashing its taskbar button.
namespace ForegroundHandover {

// Lets process `pid` take the foreground. False when the system did not allow it (it then keeps
// the right for itself).
bool allow(quint32 pid);

} // namespace ForegroundHandover
