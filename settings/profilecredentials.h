#pragma once

#include "keychainclass.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

// The profiles' passwords and secrets as far as this run knows the credential store: what each
// entry is known to hold, what waits for a read, and what the user has been told of the store's
// failures. It fills the "password" and "secret" members of the profiles it is given and writes
// them back, but never writes over an entry whose value it does not know.
class ProfileCredentials final : public QObject
{
    Q_OBJECT

public:
    enum class Field { Password, Secret };
    Q_ENUM(Field)
    // What the store did not do that the user must hear of: give saved credentials when they were
    // needed, or keep one.
    enum class Failure { Read, Write };
    Q_ENUM(Failure)

    // Both outlive this object: the store front it sends its requests through, and the profiles
    // (name to profile object) whose credentials it keeps.
    ProfileCredentials(KeyChainClass &keyChain, QJsonObject &profiles, QObject *parent = nullptr);

    // After the profiles were loaded: reads every profile's secret and then its password.
    void readAll();
    // The credentials are about to be shown: what the store did not give is read again, and a
    // failure is now worth telling.
    void readAgainToShow();
    // Before a profile's credentials are used: reads again those the store did not give and calls
    // done, in context, once it has answered. False, and done is not called, when every
    // credential of the profile is already known or on its way.
    bool readAgainBeforeUse(const QString &name, QObject *context, std::function<void()> done);
    // The user typed these in this run: they win over whatever the store held.
    void setTyped(const QString &name, Field field);
    // Writes the password shown for a profile and every profile's secret.
    void write(const QString &shownName, const QString &shownPassword);
    // A deleted profile's entries go; what waited for them hears that the wait is over.
    void remove(const QString &name);

signals:
    // The store gave a credential, which the profile now holds.
    void restored(const QString &profile, ProfileCredentials::Field field, const QString &value);
    // What the user must hear of the store's failures, with the store's own text: each kind once
    // per episode.
    void failed(ProfileCredentials::Failure failure, const QString &storeError);

private:
    // What the program knows of one credential-store entry in this run.
    enum class Credential {
        Reading, // a read is under way; memory holds what the file gave, if anything
        Failed, // the store did not serve the last read; the store may hold anything
        // The store answered "nothing found". A locked keyring whose unlock prompt was dismissed
        // answers so too, so this is no proof that the entry is missing or empty.
        Absent,
        Known, // memory holds what the store gave for it
        Typed, // the user typed it in this run; it wins over whatever the store held
    };
    // Why a read is made: a failed read is only reported to the user when the value was needed.
    enum class Need { Later, Now };
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void()> done;
    };

    void readCredential(const QString &key, Need need);
    bool worthReadingAgain(const QString &key) const;
    QString heldValue(const QString &key) const;
    void readFailedAgain(Need need);
    void restoreKey(const QString &key, const QString &value);
    void readFailed(
        const QString &key, KeyChainClass::ReadFailure failure, const QString &storeError);
    void writeFailed(const QString &key, const QString &storeError);
    void storeServed();
    void tellUser(bool &told, Failure failure, const QString &storeError);
    void settle(const QString &name);
    void writeIfKnown(const QString &key, const QString &value);

    KeyChainClass &keyChain;
    QJsonObject &profiles;
    // By credential-store key; a key not listed is known (a profile made in this run).
    QHash<QString, Credential> credentials;
    // Saved while their read was under way: written once the store has answered it has no entry.
    QSet<QString> writeWhenRead;
    // Reads whose failure the user hears of.
    QSet<QString> neededNow;
    // By profile name: what waits for the profile's credentials to be read again.
    QHash<QString, Waiter> waiters;
    // The profile whose waiter runs now.
    QString proceeding;
    // What has been said of the store's failures since it last served a request.
    struct Episode
    {
        bool readLogged = false;
        bool writeLogged = false;
        bool readTold = false;
        bool writeTold = false;
    };
    Episode episode;
};
