#include "configmanager.h"

#include "globals.h"
#include "messagebox.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

ConfigManager::ConfigManager(QObject *parent)
    : QObject(parent)
{
    config.insert(QStringLiteral("lastProfile"), QString());
    config.insert(QStringLiteral("autoLogin"), false);
    config.insert(QStringLiteral("minimize"), true);
    config.insert(QStringLiteral("block"), true);
    config.insert(QStringLiteral("debug"), false);
    config.insert(QStringLiteral("local"), true);
    config.insert(QStringLiteral("no_dtls"), false);
    config.insert(QStringLiteral("cisco_compat"), false);
}

QString ConfigManager::filePath()
{
    return configDir + QStringLiteral("/config.json");
}

bool ConfigManager::loadConfig()
{
    QFile file(filePath());
    // Read-write so that a missing file is created, and an unwritable one is reported now.
    if (!file.open(QIODevice::ReadWrite)) {
        showError(tr("Couldn't open config file"));
        return false;
    }
    const QByteArray content = file.readAll();
    if (content.isEmpty())
        return true;

    const QJsonObject stored = QJsonDocument::fromJson(content).object();
    for (auto it = config.begin(); it != config.end(); ++it) {
        const auto found = stored.constFind(it.key());
        if (found != stored.constEnd())
            it.value() = found.value();
    }
    return true;
}

void ConfigManager::saveConfig()
{
    // Written to a temporary file and renamed over the old one, so a crash or a full disk
    // never leaves a truncated configuration behind.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        showError(tr("Couldn't open config file"));
        return;
    }
    const QByteArray content = QJsonDocument(config).toJson(QJsonDocument::Indented);
    // QSaveFile::commit() ignores a failed final flush and renames the truncated file over the
    // good one (a full disk does that with Qt 6.4), so the write is checked before committing.
    if (file.write(content) != content.size() || !file.flush())
        file.cancelWriting();
    if (!file.commit())
        showError(tr("Couldn't open config file"));
}
