#pragma once

#include <QString>
#include <QTemporaryDir>

class QWidget;

// A private configuration and temporary directory for one test, wired into the process-wide
// values, so no test ever reads or writes the user's own files.
class TestEnvironment final
{
public:
    TestEnvironment();

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString configPath(const QString &fileName) const;
    QString tempPath(const QString &fileName) const;

private:
    QTemporaryDir dir;
};

// True when a Secret Service answers on the session bus. Suites that need the credential store
// call it first and fail with a clear message instead of waiting on a store that is not there.
// Refuses to run outside the private D-Bus session that scripts/with-keyring starts, so a suite
// started by hand never writes into the developer's own keyring.
bool secretServiceAvailable();
bool inPrivateBus();
// On Windows the store is the Credential Manager, always there; the only one a suite may write to
// is that of a Wine prefix that scripts/test-windows made for its run and removes after it. The
// script leaves a token in the prefix's drive C: and hands the same token to the suites.
bool inThrowawayWinePrefix();
#ifdef Q_OS_WIN
#define REQUIRE_SECRET_SERVICE()                                                                   \
    do {                                                                                           \
        if (!inThrowawayWinePrefix())                                                              \
            QFAIL("Not inside the throwaway Wine prefix of scripts/test-windows: this suite "      \
                  "writes to the Credential Manager and must never reach your own");               \
    } while (false)
#else
#define REQUIRE_SECRET_SERVICE()                                                                   \
    do {                                                                                           \
        if (!inPrivateBus())                                                                       \
            QFAIL("Not inside the private D-Bus session of scripts/with-keyring: this suite "      \
                  "writes to the credential store and must never reach your own keyring");         \
        if (!secretServiceAvailable())                                                             \
            QFAIL("No Secret Service on the session bus: run the suite through scripts/test, "     \
                  "which starts a throwaway keyring");                                             \
    } while (false)
#endif

bool writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);
// The permission bits of a path itself (a link is not followed), or -1 when it cannot be looked at.
int fileMode(const QString &path);
