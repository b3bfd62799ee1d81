#pragma once

#include "ownedprocess.h"
#include "processsandbox.h"

#include <QString>

// A real gnome-keyring Secret Service on the session bus of the suite, which the suite starts and
// stops whenever it likes: a store that comes up late, goes away, or comes back. Its keyring lives
// in a home of its own for as long as this object does, so a restarted daemon finds what an
// earlier one stored. Meant for a bus that starts nothing on demand (see
// tests/support/nosessionservices.conf), where the name has an owner only while the suite gives it
// one. A process that talked to an earlier daemon keeps a session the new one does not know; the
// program's own watcher lets it go, so this never does it for the program
// (SecretServiceWatcher::forgetSession()).
class KeyringDaemon final
{
public:
    KeyringDaemon();
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon &) = delete;
    KeyringDaemon &operator=(const KeyringDaemon &) = delete;

    enum class Keyring { Unlocked, Locked };

    // Starts the daemon and waits until it owns the Secret Service's name. Locked, it opens the
    // keyring an earlier start created without its password, as a desktop that logs in without
    // one does; with no prompter on the bus, every unlock prompt it raises is dismissed. False
    // with the reason in errorString().
    bool start(Keyring keyring = Keyring::Unlocked);
    // Unlocks the running daemon's keyring with its password over the bus, as a keyring manager
    // does, without a new owner of the name.
    bool unlock();
    // Ends it by its PID and waits until the name is free.
    bool stop();
    QString errorString() const { return error; }

private:
    ProcessSandbox home;
    OwnedProcess daemon;
    QString error;
};
