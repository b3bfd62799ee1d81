#pragma once

#include <QString>

#include <chrono>

// How far a delay measured from outside may stray from the delay the program arms, on a loaded
// two-core machine. Tests take their waits from the program's own delays plus these, so changing a
// delay changes the tests with it.
namespace TimingBand {

using Milliseconds = std::chrono::milliseconds;

// Qt's coarse timers (every single-shot delay of 2 s or more) may fire up to 5% early; clocks tick
// in steps of a few milliseconds.
inline constexpr Milliseconds ClockStep { 20 };
// How late an event may come when the machine is busy with other builds and suites. Smaller than
// any delay it is added to, so a delay twice as long as armed never passes.
inline constexpr Milliseconds LoadSlack { 750 };

// How long a message may take to cross the machine when it is busy: a WebSocket frame between
// the window and the agent, or a call on the session bus to the notification service and back.
// Far shorter than the bus's own timeout for a call that is never answered (25 s), which a client
// that blocked on it would have to sit out, so a wait of this long tells the two apart.
inline constexpr Milliseconds MessageSlack { 2000 };

// A span as the int milliseconds that Qt's waits take.
constexpr int ms(Milliseconds span)
{
    return int(span.count());
}

constexpr Milliseconds earliest(Milliseconds delay)
{
    return delay - delay / 20 - ClockStep;
}

constexpr Milliseconds latest(Milliseconds delay)
{
    return delay + LoadSlack;
}

// How long a negative check ("nothing reconnects") waits: past the latest moment the thing it
// guards could have come.
constexpr Milliseconds quietSpan(Milliseconds delay)
{
    return latest(delay);
}

inline bool contains(Milliseconds delay, qint64 measuredMs)
{
    return measuredMs >= earliest(delay).count() && measuredMs <= latest(delay).count();
}

// "1480 ms, expected 1405..2250 ms around 1500 ms", for a failure message.
inline QString describe(Milliseconds delay, qint64 measuredMs)
{
    return QStringLiteral("%1 ms, expected %2..%3 ms around %4 ms")
        .arg(measuredMs)
        .arg(earliest(delay).count())
        .arg(latest(delay).count())
        .arg(delay.count());
}

} // namespace TimingBand

// Fails the test unless the measured span lies in the band around the delay.
#define QVERIFY_IN_BAND(delay, measuredMs)                                                         \
    QVERIFY2(TimingBand::contains((delay), (measuredMs)),                                          \
        qPrintable(TimingBand::describe((delay), (measuredMs))))
