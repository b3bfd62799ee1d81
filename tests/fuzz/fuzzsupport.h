#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>

class QApplication;
class QString;
class QTimer;
class TestEnvironment;

// What every harness needs around the code it feeds: a quiet offscreen application, a process cut
// off from the user's session bus and, where a harness talks to an agent, a loopback of its own.

// Points the session bus at a socket that does not exist, so the credential store is unreachable
// and fails fast. A harness never touches the user's keyring, and no fuzz input waits on one.
void cutOffSessionBus();

// The offscreen application every harness runs in. Warnings the program writes on purpose (the
// agent link's notes on bad messages) are dropped; any other message is printed once, so a new
// warning stands out without flooding the output of a long run.
QApplication *startApplication(int *argc, char ***argv);

// The run's private configuration and temporary directories, made on first use and wired into
// the process-wide values. Ends the run when no temporary directory can be made.
TestEnvironment &fuzzEnvironment();

// Runs whatever the event loop has queued: posted events, deferred deletions, due timers.
void processPendingEvents();

// Runs the event loop until the condition holds; false when the time ran out first.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

// Ends the run as a crash, with a message, when a property of the program does not hold: the
// fuzzer keeps the input that broke it.
void require(bool condition, const char *what);

// Writes the input as the file at path, which the code under test then loads, and returns it.
// Ends the run when the file cannot be written.
QByteArray writeInputFile(const QString &path, const uint8_t *data, size_t size);

// The input split at line feeds; a trailing empty line is kept out.
QList<QByteArray> inputLines(const uint8_t *data, size_t size);

// Closes every modal window that opens while it lives. A box run with exec() would otherwise
// wait for a click that never comes; the closer runs as a timer inside the box's own loop.
class ModalCloser final : public QObject
{
    Q_OBJECT

public:
    ModalCloser();
    ~ModalCloser() override;

    int closed() const { return count; }

private:
    void closeActiveModal();

    QTimer *timer;
    int count = 0;
};
