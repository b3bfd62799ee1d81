#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QObject>

// The names under which the settings are kept in "config.json". Stored files rely on them, so a
// name never changes once released.
namespace ConfigKey {

inline constexpr QLatin1String LastProfile("lastProfile");
inline constexpr QLatin1String AutoLogin("autoLogin");
inline constexpr QLatin1String Minimize("minimize");
inline constexpr QLatin1String Block("block");
inline constexpr QLatin1String Debug("debug");
inline constexpr QLatin1String Local("local");
inline constexpr QLatin1String NoDtls("no_dtls");
inline constexpr QLatin1String CiscoCompat("cisco_compat");

} // namespace ConfigKey

// One stored setting: its key, its value until the file says otherwise, and the Setting tab's
// check box that shows it (none for a setting the window keeps by itself).
struct ConfigSetting
{
    QLatin1String key;
    QJsonValue defaultValue;
    const char *checkBox;
};

// Every setting the file holds, once; the store and the Setting tab both read this.
inline const ConfigSetting configSettings[] = {
    { ConfigKey::LastProfile, QString(), nullptr },
    { ConfigKey::AutoLogin, false, "checkBoxAutoLogin" },
    { ConfigKey::Minimize, true, "checkBoxMinimize" },
    { ConfigKey::Block, true, "checkBoxBlock" },
    { ConfigKey::Debug, false, "checkBoxDebug" },
    { ConfigKey::Local, true, "checkBoxLang" },
    { ConfigKey::CiscoCompat, false, "checkBoxCiscoCompat" },
    { ConfigKey::NoDtls, false, "checkBoxDtls" },
};

// The eight persistent settings, merged from "config.json" over their defaults once at start-up
// and written back whole after every change.
class ConfigManager final : public QObject
{
    Q_OBJECT

public:
    explicit ConfigManager(QObject *parent = nullptr);

    bool loadConfig();
    void saveConfig();

    // A switch as the program reads it: anything but a stored true (a hand-edited "yes" or 1
    // included) is off.
    bool flag(QLatin1String key) const;

    QJsonObject config;

private:
    static QString filePath();
};
