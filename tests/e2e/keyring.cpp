#include "keyring.h"

#include "keychainclass.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The Secret Service may be slow to answer the first request of a session on a busy machine.
constexpr int storeTimeoutMs = 30000;

} // namespace

namespace Keyring {

bool store(const QString &key, const QString &value)
{
    KeyChainClass keyChain;
    QSignalSpy stored(&keyChain, &KeyChainClass::keyStored);
    QSignalSpy failed(&keyChain, &KeyChainClass::error);
    keyChain.writeKey(key, value);
    return QTest::qWaitFor([&] { return !stored.isEmpty() || !failed.isEmpty(); }, storeTimeoutMs)
        && !stored.isEmpty();
}

QString read(const QString &key)
{
    KeyChainClass keyChain;
    QSignalSpy restored(&keyChain, &KeyChainClass::keyRestored);
    QSignalSpy failed(&keyChain, &KeyChainClass::error);
    keyChain.readKey(key);
    if (!QTest::qWaitFor([&] { return !restored.isEmpty() || !failed.isEmpty(); }, storeTimeoutMs)
        || restored.isEmpty())
        return {};
    return restored.first().at(1).toString();
}

QString secretKey(const QString &profile)
{
    return profile + QLatin1Char('\n');
}

} // namespace Keyring
