#include "configmanager.h"

#include "globals.h"
#include "jsonfile.h"
#include "messagebox.h"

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
