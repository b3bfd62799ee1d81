#pragma once

#include <QString>

// Looks at the credential store with QtKeychain itself, under the program's service name, so a
// test sees what really landed in the store rather than what the code under test reports.
class StoreProbe final
{
public:
    // What read() returns when the store holds no entry for the key.
    static const QString NoEntry;

    QString read(const QString &key);
    bool write(const QString &key, const QString &value);

    // A profile's two entries, under the keys the program gives them. A null secret leaves the
    // secret's entry as it is.
    QString password(const QString &profile);
    QString secret(const QString &profile);
    bool writePassword(const QString &profile, const QString &password);
    bool writeProfile(const QString &profile, const QString &password, const QString &secret);

    // QtKeychain runs its jobs one at a time in the order they were started, so once this returns
    // true, every job the program started before it has finished. False when the store hung.
    // Waiting behind thousands of jobs takes longer than one job may.
    bool waitForEarlierJobs(int timeoutMs = 10000);
};

// A name no other suite or earlier run in the same keyring uses: the suites share one throwaway
// keyring, and the suffix keeps their entries apart without changing the names' sort order.
QString uniqueName(const QString &name);
