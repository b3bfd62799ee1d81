#pragma once

#include <QString>

// The first uid that useradd hands to people who log in, UID_MIN in /etc/login.defs. The
// accounts below it belong to the system: services and packages, made by an administrator.
namespace LoginDefinitions {

inline const QString SystemFile = QStringLiteral("/etc/login.defs");
// What useradd assumes when the file does not say.
constexpr uint DefaultFirstLoginUid = 1000;

// UID_MIN as useradd reads it from a file in login.defs format (the last setting wins, numbers
// in C notation); the default when the file is absent or unreadable or the value is no number.
uint firstLoginUid(const QString &path = SystemFile);

} // namespace LoginDefinitions
