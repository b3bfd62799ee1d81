/*
 * Seeds the settings with defaults, overlays stored values on them, and writes the whole set back
 * on save.
 */
#include "configmanager.h"

#include "globals.h"
#include "jsonfile.h"
#include "messagebox.h"

ConfigManager::ConfigManager(QObject *parent)
    : QObject(parent)
{
    // The keys inserted here are the only ones loadConfig() looks up.
    for (const ConfigSetting &setting : configSettings)
        config.insert(setting.key, setting.defaultValue);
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
    // Walks the known keys, not the file's: {"debug": true, "x": 1} changes debug, ignores x, and
    // leaves absent settings unchanged.
    for (auto it = config.begin(); it != config.end(); ++it) {
        const auto found = stored->constFind(it.key());
        if (found != stored->constEnd())
            it.value() = found.value();
    }
    return true;
}

void ConfigManager::saveConfig()
{
    // On failure the new values stay in memory.
    if (!JsonFile(filePath()).save(config))
        showError(tr("Couldn't open config file"));
}
