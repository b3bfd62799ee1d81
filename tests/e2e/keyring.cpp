/*
 * Makes KeyChainClass's signals blocking: store() and read() each spy on success and error, then
 * run the event loop until either arrives or Waits::StoreMs passes.
 */
#include "keyring.h"

#include "credentialkeys.h"
#include "keychainclass.h"
#include "waits.h"

#include <QSignalSpy>
#include <QTest>

namespace Keyring {

bool store(const QString &key, const QString &value)
{
    KeyChainClass keyChain;
    // Both spies are attached before the request, so even an answer emitted during writeKey() is
    // counted.
    QSignalSpy stored(&keyChain, &KeyChainClass::keyStored);
    QSignalSpy failed(&keyChain, &KeyChainClass::error);
    keyChain.writeKey(key, value);
    return QTest::qWaitFor([&] { return !stored.isEmpty() || !failed.isEmpty(); }, Waits::StoreMs)
        && !stored.isEmpty();
}

QString read(const QString &key)
{
    KeyChainClass keyChain;
    QSignalSpy restored(&keyChain, &KeyChainClass::keyRestored);
    QSignalSpy failed(&keyChain, &KeyChainClass::error);
    keyChain.readKey(key);
    if (!QTest::qWaitFor([&] { return !restored.isEmpty() || !failed.isEmpty(); }, Waits::StoreMs)
        || restored.isEmpty())
        return {};
    // The value is keyRestored's second argument, hence index 1.
    return restored.first().at(1).toString();
}

QString secretKey(const QString &profile)
{
    return CredentialKeys::secretKey(profile);
}

} // namespace Keyring
