#pragma once

#include <QString>

// The credential store as the client sees it: the suite writes and reads the client's entries
// through the client's own KeyChainClass, under the service the client uses, in the throwaway
// keyring of the test run. Both wait for the store's answer.
namespace Keyring {

bool store(const QString &key, const QString &value);
// The stored value, or a null string when the entry cannot be read.
QString read(const QString &key);

// The key of a profile's secret entry: the profile name with a line feed after it, which no
// password entry (a bare, trimmed profile name) can equal.
QString secretKey(const QString &profile);

} // namespace Keyring
