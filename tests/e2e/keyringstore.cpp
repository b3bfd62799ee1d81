// Writes a profile's password and secret into the credential store of the account it runs as,
// through the program's own KeyChainClass, as the profile dialog would. Exits 0 once stored.
//
// usage: keyring-store <profile> <password> <secret>

#include "keyring.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: keyring-store <profile> <password> <secret>\n", stderr);
        return 2;
    }
    const QString profile = QString::fromLocal8Bit(argv[1]);
    if (!Keyring::store(profile, QString::fromLocal8Bit(argv[2]))
        || !Keyring::store(Keyring::secretKey(profile), QString::fromLocal8Bit(argv[3]))) {
        std::fputs("the keyring did not take the entries\n", stderr);
        return 1;
    }
    return 0;
}
