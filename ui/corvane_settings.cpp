#include "corvane.h"
#include "ui_corvane.h"

#include "agentprotocol.h"
#include "configmanager.h"
#include "globals.h"

namespace {

// One row per check box of the Setting tab: the box, the key it is stored under, and the field
// of the agent's settings it feeds (none when the setting stays with the window).
struct SettingRow
{
    QCheckBox *Ui::Corvane::*box;
    QLatin1String key;
    bool AgentSettings::*agentField;
};

constexpr SettingRow settingRows[] = {
    { &Ui::Corvane::checkBoxAutoLogin, ConfigKey::AutoLogin, nullptr },
    { &Ui::Corvane::checkBoxMinimize, ConfigKey::Minimize, nullptr },
    { &Ui::Corvane::checkBoxBlock, ConfigKey::Block, &AgentSettings::block },
    { &Ui::Corvane::checkBoxDebug, ConfigKey::Debug, &AgentSettings::debug },
    { &Ui::Corvane::checkBoxLang, ConfigKey::Local, nullptr },
    { &Ui::Corvane::checkBoxCiscoCompat, ConfigKey::CiscoCompat, &AgentSettings::ciscoCompat },
    { &Ui::Corvane::checkBoxDtls, ConfigKey::NoDtls, &AgentSettings::noDtls },
};

} // namespace

void Corvane::initSettings()
{
    // Marks first, connections after: loading the stored values must neither rewrite the file
    // nor tell the agent anything.
    for (const SettingRow &row : settingRows)
        (ui->*row.box)->setChecked(configManager->flag(row.key));

    for (const SettingRow &row : settingRows) {
        const QLatin1String key = row.key;
        const bool sentToAgent = row.agentField != nullptr;
        connect(ui->*row.box, &QCheckBox::toggled, this, [this, key, sentToAgent](bool checked) {
            configManager->config.insert(key, checked);
            // The agent hears of the change before the file is written.
            if (sentToAgent)
                configVPN();
            configManager->saveConfig();
        });
    }
}

AgentSettings Corvane::agentSettings() const
{
    AgentSettings settings;
    for (const SettingRow &row : settingRows) {
        if (row.agentField)
            settings.*row.agentField = (ui->*row.box)->isChecked();
    }
    return settings;
}
