/*
 * Compares SID strings exactly; a missing or empty one never matches.
 */
#include "accountsid.h"

bool AccountSid::same(const QString &own, const std::optional<QString> &peer)
{
    return !own.isEmpty() && peer && *peer == own;
}
