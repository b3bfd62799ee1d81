// Reads and writes a profile's entries in the credential store of the account it runs as, under
// the keys the program gives them, so a suite can look into a keyring on a session bus that only
// another account may use: the suite starts this program as that account.
//
// usage: keyring-tool read password|secret <profile>
//          prints the value (UTF-8, nothing added) and exits 0; exits 1 when there is no entry
//          or the store does not answer.
//        keyring-tool write <profile> <password> [<secret>]
//          exits 0 once the store took the password and, if given, the secret.

#include "storeprobe.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

const char Usage[] = "usage: keyring-tool read password|secret <profile>\n"
                     "       keyring-tool write <profile> <password> [<secret>]\n";

int read(const QString &which, const QString &profile)
{
    StoreProbe store;
    QString value;
    if (which == QLatin1String("password"))
        value = store.password(profile);
    else if (which == QLatin1String("secret"))
        value = store.secret(profile);
    else {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (value == StoreProbe::NoEntry) {
        std::fputs("no entry, or the store did not answer\n", stderr);
        return 1;
    }
    const QByteArray bytes = value.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return 0;
}

int write(const QStringList &arguments)
{
    const QString secret = arguments.size() == 3 ? arguments.at(2) : QString();
    if (!StoreProbe().writeProfile(arguments.at(0), arguments.at(1), secret)) {
        std::fputs("the keyring did not take the entries\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command == QLatin1String("read") && arguments.size() == 2)
        return read(arguments.at(0), arguments.at(1));
    if (command == QLatin1String("write") && (arguments.size() == 2 || arguments.size() == 3))
        return write(arguments);
    std::fputs(Usage, stderr);
    return 2;
}
