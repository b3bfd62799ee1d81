#include "storeprobe.h"

#include "credentialkeys.h"
#include "keychainclass.h"
#include "waits.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <qt6keychain/keychain.h>

namespace {

const QString ServiceName = QStringLiteral("keychain.corvane");

// Returns false (and fails the running test) when the store does not answer in time, so a hung
// store is never mistaken for a missing entry.
bool run(QKeychain::Job *job, const QString &key, int timeoutMs = Waits::StoreMs)
{
    job->setAutoDelete(false);
    job->setKey(KeyChainClass::storeKey(key));
    QSignalSpy finished(job, &QKeychain::Job::finished);
    job->start();
    if (finished.count() == 0 && !finished.wait(timeoutMs)) {
        // After a failure QSignalSpy::wait() returns at once; the first failure is the one to read.
        // Outside a test function (a fuzz harness) the caller reports the hang itself.
        if (QTest::currentTestFunction() && !QTest::currentTestFailed())
            QTest::qFail("The credential store did not answer in time", __FILE__, __LINE__);
        return false;
    }
    return true;
}

} // namespace

const QString StoreProbe::NoEntry = QStringLiteral("<no entry>");

QString StoreProbe::read(const QString &key)
{
    QKeychain::ReadPasswordJob job(ServiceName);
    if (!run(&job, key) || job.error() != QKeychain::NoError)
        return NoEntry;
    return job.textData();
}

bool StoreProbe::write(const QString &key, const QString &value)
{
    QKeychain::WritePasswordJob job(ServiceName);
    job.setTextData(value);
    return run(&job, key) && job.error() == QKeychain::NoError;
}

QString StoreProbe::password(const QString &profile)
{
    return read(CredentialKeys::passwordKey(profile));
}

QString StoreProbe::secret(const QString &profile)
{
    return read(CredentialKeys::secretKey(profile));
}

bool StoreProbe::writePassword(const QString &profile, const QString &password)
{
    return write(CredentialKeys::passwordKey(profile), password);
}

bool StoreProbe::writeProfile(
    const QString &profile, const QString &password, const QString &secret)
{
    return writePassword(profile, password)
        && (secret.isNull() || write(CredentialKeys::secretKey(profile), secret));
}

bool StoreProbe::waitForEarlierJobs(int timeoutMs)
{
    QKeychain::ReadPasswordJob job(ServiceName);
    return run(&job, uniqueName(QStringLiteral("barrier")), timeoutMs);
}

QString uniqueName(const QString &name)
{
    static const QString suffix = QStringLiteral(" #%1").arg(
        QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return name + suffix;
}
