#include "corvane.h"
#include "ui_corvane.h"

#include "configmanager.h"
#include "globals.h"

namespace {

bool storedFlag(const QString &key)
{
    return configManager->config.value(key).toBool(false);
}

} // namespace

void Corvane::initSettings()
{
    // Marks first, connections after: loading the stored values must neither rewrite the file
    // nor tell the agent anything.
    ui->checkBoxAutoLogin->setChecked(storedFlag(QStringLiteral("autoLogin")));
    ui->checkBoxMinimize->setChecked(storedFlag(QStringLiteral("minimize")));
    ui->checkBoxBlock->setChecked(storedFlag(QStringLiteral("block")));
    ui->checkBoxDebug->setChecked(storedFlag(QStringLiteral("debug")));
    ui->checkBoxLang->setChecked(storedFlag(QStringLiteral("local")));
    ui->checkBoxCiscoCompat->setChecked(storedFlag(QStringLiteral("cisco_compat")));
    ui->checkBoxDtls->setChecked(storedFlag(QStringLiteral("no_dtls")));

    connectSetting(ui->checkBoxAutoLogin, QStringLiteral("autoLogin"), false);
    connectSetting(ui->checkBoxMinimize, QStringLiteral("minimize"), false);
    connectSetting(ui->checkBoxBlock, QStringLiteral("block"), true);
    connectSetting(ui->checkBoxDebug, QStringLiteral("debug"), true);
    connectSetting(ui->checkBoxLang, QStringLiteral("local"), false);
    connectSetting(ui->checkBoxCiscoCompat, QStringLiteral("cisco_compat"), true);
    connectSetting(ui->checkBoxDtls, QStringLiteral("no_dtls"), true);
}

void Corvane::connectSetting(QCheckBox *box, const QString &key, bool pushToAgent)
{
    connect(box, &QCheckBox::toggled, this, [this, key, pushToAgent](bool checked) {
        configManager->config.insert(key, checked);
        // The agent hears of the change before the file is written.
        if (pushToAgent)
            configVPN();
        configManager->saveConfig();
    });
}
