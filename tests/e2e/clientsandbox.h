#pragma once

#include "ownedprocess.h"
#include "processsandbox.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// The built corvane in a private home of its own (a ProcessSandbox), in English, on the given X
// display. The private D-Bus session of the test run is inherited, so the client's credential
// store is the throwaway keyring and never the user's own.
class ClientSandbox final
{
public:
    explicit ClientSandbox(const QString &display);

    bool isValid() const { return prepared; }
    // The client's configuration directory, where "config.json" and "profile.json" live.
    QString configDir() const;
    // The directory the client gives the agent for its log.
    QString tempDir() const;
    QByteArray configFile() const;
    QByteArray profileFile() const;
    bool writeProfileFile(const QByteArray &content);
    bool writeConfigFile(const QByteArray &content);
    // The system language the program starts under; English unless set.
    void setLanguage(const QString &lang) { language = lang; }

    bool start();
    OwnedProcess &first() { return client; }
    // Starts the program a second time and waits until it has ended; true when it left with
    // status 0, having handed over to the first.
    bool startSecond(QString *why);

private:
    QProcessEnvironment environment() const;

    ProcessSandbox home;
    QString display;
    QString language = QStringLiteral("en_US.UTF-8");
    bool prepared = false;
    OwnedProcess client;
};
