#pragma once

#include "clientsandbox.h"
#include "morvixsimprocess.h"
#include "waits.h"

#include <QString>

#include <functional>
#include <memory>

// What the end-to-end suites share about the program they drive from outside.
namespace EndToEnd {

inline const QString mainTitle = QStringLiteral("Corvane Secure Client v0.9.6");
// The notification area's icon and the tray menu carry the application's name.
inline const QString trayTitle = QStringLiteral("Corvane");

constexpr int startupTimeoutMs = Waits::ProgramStartMs;
constexpr int actionTimeoutMs = Waits::ActionMs;

} // namespace EndToEnd

// Waits for what the program does, as seen from outside. When it never comes, the suite's reason
// says what was awaited, how the client fares and what the agent had received by then.
class EndToEndWait final
{
public:
    EndToEndWait(const std::unique_ptr<ClientSandbox> &client,
        const std::unique_ptr<MorvixSimProcess> &agent, QString &why);
    // For a client that is no ClientSandbox, such as one run as an account of its own: the suite
    // tells how that client fares itself, so the reason names what the agent received.
    EndToEndWait(const std::unique_ptr<MorvixSimProcess> &agent, QString &why);

    bool operator()(const std::function<bool()> &condition, const QString &what,
        int timeoutMs = EndToEnd::actionTimeoutMs) const;

private:
    const std::unique_ptr<ClientSandbox> *client = nullptr;
    const std::unique_ptr<MorvixSimProcess> &agent;
    QString &why;
};
