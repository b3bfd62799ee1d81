#include "keychainclass.h"

#include <qt6keychain/keychain.h>

namespace {

const QString ServiceName = QStringLiteral("keychain.corvane");

} // namespace

KeyChainClass::KeyChainClass(QObject *parent)
    : QObject(parent)
{ }

QString KeyChainClass::storeKey(const QString &key)
{
#ifdef Q_OS_WIN
    return ServiceName + QLatin1Char('/') + key;
#else
    // The Secret Service keeps the service and the key apart as attributes of the entry.
    return key;
#endif
}

// The jobs keep QtKeychain's defaults: they delete themselves after reporting, and they never fall
// back to an unencrypted file when no store is reachable. They have no parent, so each handler is
// tied to this object instead: a result arriving after this object is gone is dropped. The key is
// captured by value because the caller's string may be gone long before the job finishes.

void KeyChainClass::readKey(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(ServiceName);
    job->setKey(storeKey(key));
    connect(job, &QKeychain::Job::finished, this, [this, job, key] {
        if (job->error() == QKeychain::NoError) {
            emit keyRestored(key, job->textData());
            return;
        }
        emit error(tr("Read key failed: %1").arg(job->errorString()));
        emit readFailed(key,
            job->error() == QKeychain::EntryNotFound ? ReadFailure::NoEntry
                                                     : ReadFailure::StoreFailed,
            job->errorString());
    });
    job->start();
}

void KeyChainClass::writeKey(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(ServiceName);
    job->setKey(storeKey(key));
    connect(job, &QKeychain::Job::finished, this, [this, job, key] {
        if (job->error() == QKeychain::NoError) {
            emit keyStored(key);
            return;
        }
        emit error(tr("Write key failed: %1").arg(job->errorString()));
        emit writeFailed(key, job->errorString());
    });
    job->setTextData(value);
    job->start();
}

void KeyChainClass::deleteKey(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(ServiceName);
    job->setKey(storeKey(key));
    connect(job, &QKeychain::Job::finished, this, [this, job, key] {
        if (job->error() != QKeychain::NoError)
            emit error(tr("Delete key failed: %1").arg(job->errorString()));
        else
            emit keyDeleted(key);
    });
    job->start();
}
