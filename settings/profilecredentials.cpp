#include "profilecredentials.h"

#include "credentialkeys.h"
#include "secretservicewatcher.h"

#include <QScopedValueRollback>

#include <utility>

using namespace CredentialKeys;

namespace {

const QString PasswordField = QStringLiteral("password");
const QString SecretField = QStringLiteral("secret");

// Names the entry in the log by its profile; the key of a secret would end in a line break.
QByteArray describe(const QString &key)
{
    return QStringLiteral("%1 of profile \"%2\"")
        .arg(isSecretKey(key) ? QStringLiteral("secret") : QStringLiteral("password"),
            profileOf(key))
        .toUtf8();
}

} // namespace

ProfileCredentials::ProfileCredentials(
    KeyChainClass &keyChain, QJsonObject &profiles, QObject *parent)
    : QObject(parent)
    , keyChain(keyChain)
    , profiles(profiles)
{
    connect(&keyChain, &KeyChainClass::keyRestored, this, &ProfileCredentials::restoreKey);
    connect(&keyChain, &KeyChainClass::readFailed, this, &ProfileCredentials::readFailed);
    connect(&keyChain, &KeyChainClass::writeFailed, this, &ProfileCredentials::writeFailed);
    connect(&keyChain, &KeyChainClass::keyStored, this, &ProfileCredentials::storeServed);
    connect(&keyChain, &KeyChainClass::keyDeleted, this, &ProfileCredentials::storeServed);
    // A keyring daemon that comes up after the program, replaces one that did not serve, or is
    // unlocked in place gets the reads that failed or found nothing: nobody has to open a dialog
    // for the passwords to come back, and auto-login starts once the password is there.
    connect(new SecretServiceWatcher(this), &SecretServiceWatcher::storeMayServe, this,
        [this] { readFailedAgain(Need::Later); });
}

void ProfileCredentials::readAll()
{
    const QStringList names = profiles.keys();
    for (const QString &name : names) {
        // The store serves requests in order, so the secret is in place by the time the restored
        // password announces the profile.
        readCredential(secretKey(name), Need::Later);
        readCredential(passwordKey(name), Need::Later);
        // A value the file itself holds (a hand-edited file) is the user's: a save writes it, as
        // it always has, while the store's own value still replaces it in memory once read.
        const QJsonObject profile = profiles.value(name).toObject();
        if (profile.contains(SecretField))
            credentials.insert(secretKey(name), Credential::Known);
        if (profile.contains(PasswordField))
            credentials.insert(passwordKey(name), Credential::Known);
    }
}

void ProfileCredentials::readAgainToShow()
{
    readFailedAgain(Need::Now);
}

void ProfileCredentials::setTyped(const QString &name, Field field)
{
    credentials.insert(
        field == Field::Secret ? secretKey(name) : passwordKey(name), Credential::Typed);
}

void ProfileCredentials::readCredential(const QString &key, Need need)
{
    credentials.insert(key, Credential::Reading);
    if (need == Need::Now)
        neededNow.insert(key);
    keyChain.readKey(key);
}

QString ProfileCredentials::heldValue(const QString &key) const
{
    return profiles.value(profileOf(key))
        .toObject()
        .value(isSecretKey(key) ? SecretField : PasswordField)
        .toString();
}

bool ProfileCredentials::worthReadingAgain(const QString &key) const
{
    // A store that failed may serve now, and one that found nothing may have been unlocked since.
    switch (credentials.value(key, Credential::Known)) {
    case Credential::Failed:
        return true;
    case Credential::Absent:
        return heldValue(key).isEmpty();
    case Credential::Reading:
    case Credential::Known:
    case Credential::Typed:
        return false;
    }
    return false;
}

void ProfileCredentials::readFailedAgain(Need need)
{
    // In the order of the start: a profile's secret before its password, so the secret is in
    // place when the restored password announces the profile.
    const QStringList names = profiles.keys();
    for (const QString &name : names) {
        for (const QString &key : { secretKey(name), passwordKey(name) }) {
            if (worthReadingAgain(key))
                readCredential(key, need);
            else if (credentials.value(key) == Credential::Reading && need == Need::Now)
                neededNow.insert(key);
        }
    }
}

bool ProfileCredentials::readAgainBeforeUse(
    const QString &name, QObject *context, std::function<void()> done)
{
    if (name == proceeding)
        return false;
    bool reading = false;
    for (const QString &key : { secretKey(name), passwordKey(name) }) {
        if (worthReadingAgain(key)) {
            readCredential(key, Need::Now);
            reading = true;
        } else if (credentials.value(key) == Credential::Reading) {
            // The first read is still under way; the profile is used without waiting for it, as
            // always, but its failure is now worth telling.
            neededNow.insert(key);
        }
    }
    if (reading)
        waiters.insert(name, { context, std::move(done) });
    return reading;
}

void ProfileCredentials::restoreKey(const QString &key, const QString &value)
{
    storeServed();
    const bool isSecret = isSecretKey(key);
    const QString name = profileOf(key);
    const auto found = profiles.find(name);
    // The profile may have been deleted while the read was under way; it must not come back.
    if (found == profiles.end())
        return;

    neededNow.remove(key);
    // What the store held is what memory now holds: a save made meanwhile has nothing to add.
    writeWhenRead.remove(key);
    // A value typed while the read was under way is newer than the store's.
    if (credentials.value(key) != Credential::Typed) {
        credentials.insert(key, Credential::Known);
        QJsonObject profile = found->toObject();
        profile.insert(isSecret ? SecretField : PasswordField, value);
        *found = profile;
        emit restored(name, isSecret ? Field::Secret : Field::Password, value);
    }
    settle(name);
}

void ProfileCredentials::readFailed(
    const QString &key, KeyChainClass::ReadFailure failure, const QString &storeError)
{
    const QString name = profileOf(key);
    if (failure == KeyChainClass::ReadFailure::NoEntry)
        storeServed();
    if (!profiles.contains(name))
        return;

    const bool needed = neededNow.remove(key);
    const bool savedMeanwhile = writeWhenRead.remove(key);
    if (credentials.value(key) != Credential::Typed) {
        if (failure == KeyChainClass::ReadFailure::NoEntry) {
            credentials.insert(key, Credential::Absent);
            if (savedMeanwhile)
                writeIfKnown(key, heldValue(key));
        } else {
            credentials.insert(key, Credential::Failed);
            // One line per episode: a store that is down fails every profile alike.
            if (!std::exchange(episode.readLogged, true))
                qWarning("Could not read the %s from the credential store: %s",
                    describe(key).constData(), qUtf8Printable(storeError));
            if (needed)
                tellUser(episode.readTold, Failure::Read, storeError);
        }
    }
    settle(name);
}

void ProfileCredentials::writeFailed(const QString &key, const QString &storeError)
{
    if (!std::exchange(episode.writeLogged, true))
        qWarning("Could not store the %s in the credential store: %s", describe(key).constData(),
            qUtf8Printable(storeError));
    tellUser(episode.writeTold, Failure::Write, storeError);
}

void ProfileCredentials::storeServed()
{
    // The failure is over: the next one is news again.
    episode = {};
}

void ProfileCredentials::tellUser(bool &told, Failure failure, const QString &storeError)
{
    // Once per kind and episode: a password that could not be stored is news even after the
    // user heard that the saved ones could not be read.
    if (std::exchange(told, true))
        return;
    emit failed(failure, storeError);
}

void ProfileCredentials::settle(const QString &name)
{
    if (credentials.value(secretKey(name)) == Credential::Reading
        || credentials.value(passwordKey(name)) == Credential::Reading)
        return;
    const Waiter waiter = waiters.take(name);
    if (!waiter.context || !waiter.done)
        return;
    // The use that waited goes ahead with what there is, even when the store failed again; were
    // it to ask once more, a store that keeps failing would keep it waiting for ever.
    const QScopedValueRollback<QString> goingAhead(proceeding, name);
    waiter.done();
}

void ProfileCredentials::remove(const QString &name)
{
    for (const QString &key : { secretKey(name), passwordKey(name) }) {
        credentials.remove(key);
        writeWhenRead.remove(key);
        neededNow.remove(key);
    }
    // What waited for the deleted profile hears that its wait is over, after the deletion.
    const Waiter waiter = waiters.take(name);
    if (waiter.context && waiter.done)
        QMetaObject::invokeMethod(waiter.context, waiter.done, Qt::QueuedConnection);
    // The store runs jobs in the order they were started, so these removals follow the writes of
    // any save before them and nothing writes the deleted entries back.
    keyChain.deleteKey(passwordKey(name));
    keyChain.deleteKey(secretKey(name));
}

void ProfileCredentials::write(const QString &shownName, const QString &shownPassword)
{
    // The form shows the profile just saved, or the one selected after a deletion. After the last
    // profile is gone it shows nothing, and a password entry under an empty key would belong to
    // no profile at all.
    if (profiles.contains(shownName))
        writeIfKnown(passwordKey(shownName), shownPassword);

    for (auto it = profiles.constBegin(); it != profiles.constEnd(); ++it)
        writeIfKnown(secretKey(it.key()), it->toObject().value(SecretField).toString());
}

void ProfileCredentials::writeIfKnown(const QString &key, const QString &value)
{
    // Writing back what was never read would replace the stored value with an empty one.
    switch (credentials.value(key, Credential::Known)) {
    case Credential::Known:
    case Credential::Typed:
        keyChain.writeKey(key, value);
        break;
    case Credential::Absent:
        // Nothing written over a missing entry loses nothing, but "nothing found" may be a locked
        // store: only a value the program holds (a hand-edited file's) is worth the risk.
        if (!value.isEmpty())
            keyChain.writeKey(key, value);
        break;
    case Credential::Reading:
        writeWhenRead.insert(key);
        break;
    case Credential::Failed:
        break;
    }
}
