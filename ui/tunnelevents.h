#pragma once

// What the connection controller says about the tunnel: which kind of connect it sent, and why
// a tunnel that was up went down.

enum class Attempt {
    Connect, // the user's own: the button, the Enter key, the tray or auto-login
    Reconnect, // the controller's quick reconnect after the agent lost the tunnel
    FullConnect, // the controller's full connect after that reconnect failed
};

enum class TunnelEnd {
    UserDisconnected, // the user asked for it
    ClosedByAgent, // the agent closed it on its own
    Lost, // the agent lost it; the controller reconnects
    LinkFailed, // the link to the agent failed; from here on its state is unknown
};
