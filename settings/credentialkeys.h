#pragma once

#include <QString>

// How a profile's two credentials are named in the credential store. The password entry's key is
// the bare profile name, so the secret entry needs a key that no profile name can equal. Any
// visible prefix or suffix ("secret:", ".secret") spells a name someone could type, and so does a
// control character in the middle of a key, which a paste can put into a line edit and trimming
// keeps. A line break at the end is different: every name is trimmed before it is stored, and a
// trimmed name never ends in white space. So the secret key is the name followed by a line break,
// and that last character tells which kind of entry a key is. Only a hand-edited profile file
// could hold a name ending in a line break.
namespace CredentialKeys {

inline const QChar SecretKeyEnd = QLatin1Char('\n');

inline QString passwordKey(const QString &profile)
{
    return profile;
}

inline QString secretKey(const QString &profile)
{
    return profile + SecretKeyEnd;
}

inline bool isSecretKey(const QString &key)
{
    return key.endsWith(SecretKeyEnd);
}

// The profile a password or secret key belongs to.
inline QString profileOf(const QString &key)
{
    return isSecretKey(key) ? key.chopped(1) : key;
}

} // namespace CredentialKeys
