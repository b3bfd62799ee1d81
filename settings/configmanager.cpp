#include "configmanager.h"

#include "globals.h"
#include "jsonfile.h"
#include "messagebox.h"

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
    const std::optional<QJsonObject> stored = JsonFile(filePath()).load();
    if (!stored) {
        showError(tr("Couldn't open config file"));
        return false;
    }
    for (auto it = config.begin(); it != config.end(); ++it) {
        const auto found = stored->constFind(it.key());
        if (found != stored->constEnd())
            it.value() = found.value();
    }
    return true;
}

void ConfigManager::saveConfig()
{
    if (!JsonFile(filePath()).save(config))
        showError(tr("Couldn't open config file"));
}
