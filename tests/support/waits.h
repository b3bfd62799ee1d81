#pragma once

// How long the suites and benchmarks wait for something before they call it a failure, with the
// reason for each bound. A wait ends as soon as its condition holds, so these only say when a
// slow machine turns into a broken program: generous, since CI runs Debug builds, sanitizers and
// five engineers' suites on two cores at once. The program's own delays live in the timing band.
namespace Waits {

// A round trip inside one process: a WebSocket frame to the simulated agent and back, a timer of
// the window's, a paint.
inline constexpr int StepMs = 10000;
// The credential store's answer to a few jobs in a row: a keyring daemon over the session bus.
inline constexpr int StoreMs = 30000;
// The credential store's answers to thousands of jobs, as with ten thousand profiles.
inline constexpr int StoreBulkMs = 120000;
// A helper program, server or daemon of the test's own coming up: morvix-sim, a keyring, an X
// server, a compositor, a bus launcher, a program run as another account.
inline constexpr int HelperStartMs = 30000;
// The built client starting up to its window or its first request, in a Debug build with a
// keyring and a desktop to reach, possibly under the sanitizers.
inline constexpr int ProgramStartMs = 60000;
// What the running client does on a person's input or an agent's message, seen from outside.
inline constexpr int ActionMs = 30000;
// A short-lived tool run to its end: xdotool, swaymsg, a keyring reader.
inline constexpr int ToolMs = 30000;
// A process the test ended leaving the process table.
inline constexpr int ReapMs = 10000;
// A burst of thousands of messages worked through, under the sanitizers.
inline constexpr int BurstMs = 120000;
// A benchmark's load that may take minutes by design.
inline constexpr int BenchmarkLoadMs = 600000;
// The agent's fixed port, held by another suite for a while; after this long it is stuck.
inline constexpr int PortMs = 120000;
// The screen holding still after a paint; a busy indicator never does, so then it is taken as is.
inline constexpr int SteadyScreenMs = 3000;

} // namespace Waits
