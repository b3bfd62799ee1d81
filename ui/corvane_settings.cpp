#include "corvane.h"
#include "ui_corvane.h"

#include "agentprotocol.h"
#include "configmanager.h"
#include "globals.h"

#include <algorithm>
#include <iterator>

namespace {

// The settings the agent is told of, and the field of its settings each one feeds; the others
// stay with the window.
struct AgentField
{
    QLatin1String key;
    bool AgentSettings::*field;
};

constexpr AgentField agentFields[] = {
    { ConfigKey::Block, &AgentSettings::block },
    { ConfigKey::Debug, &AgentSettings::debug },
    { ConfigKey::CiscoCompat, &AgentSettings::ciscoCompat },
    { ConfigKey::NoDtls, &AgentSettings::noDtls },
};

bool sentToAgent(QLatin1String key)
{
    return std::any_of(std::begin(agentFields), std::end(agentFields),
        [key](const AgentField &agentField) { return agentField.key == key; });
}

QCheckBox *checkBox(const QWidget *window, const char *name)
{
    return window->findChild<QCheckBox *>(QLatin1String(name));
}

QCheckBox *checkBoxFor(const QWidget *window, QLatin1String key)
{
    const auto setting = std::find_if(std::begin(configSettings), std::end(configSettings),
        [key](const ConfigSetting &row) { return row.key == key; });
    return checkBox(window, setting->checkBox);
}

} // namespace

void Corvane::initSettings()
{
    // Marks first, connections after: loading the stored values must neither rewrite the file
    // nor tell the agent anything.
    for (const ConfigSetting &setting : configSettings) {
        if (setting.checkBox)
            checkBox(this, setting.checkBox)->setChecked(configManager->flag(setting.key));
    }

    for (const ConfigSetting &setting : configSettings) {
        if (!setting.checkBox)
            continue;
        const QLatin1String key = setting.key;
        const bool toAgent = sentToAgent(key);
        connect(checkBox(this, setting.checkBox), &QCheckBox::toggled, this,
            [this, key, toAgent](bool checked) {
                configManager->config.insert(key, checked);
                // The agent hears of the change before the file is written.
                if (toAgent)
                    configVPN();
                configManager->saveConfig();
            });
    }
}

AgentSettings Corvane::agentSettings() const
{
    AgentSettings settings;
    for (const AgentField &agentField : agentFields)
        settings.*agentField.field = checkBoxFor(this, agentField.key)->isChecked();
    return settings;
}
