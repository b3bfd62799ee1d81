// Reads one entry of the client's credential store through the client's own KeyChainClass and
// prints its value, so a suite can look into a keyring on a session bus that only another
// account may use: the suite starts this program as that account.
//
// usage: keyring-entry <key>
//   prints the value (UTF-8, nothing added) and exits 0; exits 1 with the store's error on
//   standard error when the entry cannot be read.

#include "keychainclass.h"
#include "waits.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: keyring-entry <key>\n", stderr);
        return 2;
    }
    KeyChainClass keyChain;
    QObject::connect(
        &keyChain, &KeyChainClass::keyRestored, &app, [](const QString &, const QString &value) {
            const QByteArray bytes = value.toUtf8();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            QCoreApplication::exit(0);
        });
    QObject::connect(&keyChain, &KeyChainClass::error, &app, [](const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        QCoreApplication::exit(1);
    });
    // The store answers every request; this only ends a run whose store never does.
    QTimer::singleShot(Waits::StoreMs, &app, [] {
        std::fputs("the store did not answer\n", stderr);
        QCoreApplication::exit(1);
    });
    keyChain.readKey(QString::fromLocal8Bit(argv[1]));
    return QCoreApplication::exec();
}
