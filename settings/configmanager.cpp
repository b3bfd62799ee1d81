#include "configmanager.h"

#include "globals.h"
#include "messagebox.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

ConfigManager::ConfigManager(QObject *parent)
    : QObject(parent)
{
    config.insert(ConfigKey::LastProfile, QString());
    config.insert(ConfigKey::AutoLogin, false);
    config.insert(ConfigKey::Minimize, true);
    config.insert(ConfigKey::Block, true);
    config.insert(ConfigKey::Debug, false);
    config.insert(ConfigKey::Local, true);
    config.insert(ConfigKey::NoDtls, false);
    config.insert(ConfigKey::CiscoCompat, false);
}

bool ConfigManager::flag(QLatin1String key) const
{
    return config.value(key).toBool(false);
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
