#pragma once

#include <chrono>

// Every delay and interval of the main window and its dialogs. The tests derive their waits
// from these, so a new value is one edit here and one in test_timings, whose pin on each agreed
// value makes the change a deliberate one.
namespace Timings {

using Milliseconds = std::chrono::milliseconds;

// After the window first shows, before the tray, settings and agent link are set up, so the
// first paint is not held up by them.
inline constexpr Milliseconds FirstShowDelay { 50 };
// After the agent link opens, before a profile with a stored password connects by itself.
inline constexpr Milliseconds AutoLoginDelay { 500 };
// After the agent reports a lost tunnel, before the quick reconnect is asked for.
inline constexpr Milliseconds ReconnectDelay { 1500 };
// After the quick reconnect fails, before a full connect with the profile's credentials.
inline constexpr Milliseconds FullConnectDelay { 3000 };
// Between "status" requests while a tunnel is up.
inline constexpr Milliseconds StatusPollInterval { 60000 };
// Between "stat" requests while the detail dialog is open.
inline constexpr Milliseconds StatPollInterval { 1000 };
// Between two frames of the busy indicator.
inline constexpr Milliseconds BusyFrameInterval { 90 };

} // namespace Timings
