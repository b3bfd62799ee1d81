#include "profilemanager.h"
#include "ui_profilemanager.h"

#include "globals.h"
#include "jsonfile.h"
#include "messagebox.h"
#include "profilecredentials.h"

#include <QItemSelectionModel>
#include <QStringListModel>
#include <QToolButton>

#include <utility>

namespace {

const QString PasswordField = QStringLiteral("password");
const QString SecretField = QStringLiteral("secret");

QString filePath()
{
    return configDir + QStringLiteral("/profile.json");
}

} // namespace

ProfileManager::ProfileManager(QWidget *parent)
    : QDialog(parent)
    , profileModel(new QStringListModel(this))
    , ui(new Ui::ProfileManager)
    , credentials(new ProfileCredentials(keyChain, profiles, this))
{
    ui->setupUi(this);
    ui->listProfile->setModel(profileModel);
    setFixedSize(size());
    connect(credentials, &ProfileCredentials::restored, this, &ProfileManager::showRestored);
    // Not from inside the store's completion handler: the box runs an event loop of its own, in
    // which the store's next results would arrive.
    connect(credentials, &ProfileCredentials::failed, this, &ProfileManager::tellUser,
        Qt::QueuedConnection);
}

ProfileManager::~ProfileManager()
{
    delete ui;
}

bool ProfileManager::loadProfiles()
{
    // A missing file is created now, and an unwritable one is reported at start-up rather than
    // at the first save.
    const std::optional<QJsonObject> stored = JsonFile(filePath()).load();
    if (!stored) {
        showError(tr("Couldn't open profile file"), parentWidget());
        return false;
    }
    profiles = *stored;
    credentials->readAll();
    return true;
}

void ProfileManager::saveProfiles()
{
    if (!modified)
        return;

    QJsonObject stored = profiles;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it->isObject())
            continue;
        QJsonObject profile = it->toObject();
        profile.remove(PasswordField);
        profile.remove(SecretField);
        *it = profile;
    }
    if (!JsonFile(filePath()).save(stored)) {
        showError(tr("Couldn't open profile file"), parentWidget());
        return;
    }
    // Only once the file is in place: a save that fails changes nothing anywhere.
    credentials->write(ui->lineEditName->text(), ui->lineEditPassword->text());
}

void ProfileManager::updateProfileList()
{
    // QJsonObject keeps its keys sorted by UTF-16 code units, which is the order shown.
    profileModel->setStringList(profiles.keys());
}

void ProfileManager::setupConnections()
{
    ui->listProfile->setCurrentIndex(QModelIndex());
    connect(ui->listProfile->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &ProfileManager::selectProfile);
    connect(ui->buttonSave, &QPushButton::clicked, this, &ProfileManager::saveProfile);
    connect(ui->buttonNew, &QPushButton::clicked, this, &ProfileManager::clearForm);
    connect(ui->buttonDelete, &QPushButton::clicked, this, &ProfileManager::deleteProfile);
}

void ProfileManager::setExistingProfileMode(bool existing)
{
    // A stored profile is renamed by no one: its name is the key of its credential entries.
    existingProfile = existing;
    ui->lineEditName->setEnabled(!existing);
    updateClearButtons();
    ui->buttonNew->setEnabled(existing);
    ui->buttonDelete->setEnabled(existing);
}

void ProfileManager::setVisible(bool visible)
{
    // The clear buttons come with the first show, not with the dialog: each takes its icon from
    // the icon theme, and the first look-up reads the theme's whole index, which start-up would
    // otherwise pay for a dialog that may never be opened.
    if (visible && !clearButtonsMade) {
        clearButtonsMade = true;
        updateClearButtons();
    }
    // The dialog shows the passwords: those the store did not give before are asked for again.
    if (visible && !isVisible())
        credentials->readAgainToShow();
    QDialog::setVisible(visible);
}

void ProfileManager::updateClearButtons()
{
    if (!clearButtonsMade)
        return;
    // Every field has one, except the name of a stored profile, which cannot be edited.
    for (QLineEdit *field : { ui->lineEditName, ui->lineEditHost, ui->lineEditUsername,
             ui->lineEditPassword, ui->lineEditGroup, ui->lineEditSecretkey })
        field->setClearButtonEnabled(field != ui->lineEditName || !existingProfile);
    nameClearButtons();
}

void ProfileManager::nameClearButtons()
{
    // QLineEdit's clear button is a bare icon, made anew each time it is switched on; without a
    // name a screen reader has nothing to announce for it.
    const QList<QLineEdit *> fields = findChildren<QLineEdit *>();
    for (QLineEdit *field : fields) {
        const QList<QToolButton *> buttons
            = field->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
        for (QToolButton *button : buttons)
            button->setAccessibleName(tr("Clear"));
    }
}

void ProfileManager::selectProfile(const QModelIndex &current)
{
    const QString name = current.data(Qt::DisplayRole).toString();
    if (name.isEmpty())
        return;

    setExistingProfileMode(true);
    if (ui->lineEditName->text() == name)
        return;

    const QJsonObject profile = profiles.value(name).toObject();
    ui->lineEditName->setText(name);
    ui->lineEditHost->setText(profile.value(QStringLiteral("host")).toString());
    ui->lineEditUsername->setText(profile.value(QStringLiteral("username")).toString());
    ui->lineEditPassword->setText(profile.value(PasswordField).toString());
    ui->lineEditGroup->setText(profile.value(QStringLiteral("group")).toString());
    ui->lineEditSecretkey->setText(profile.value(SecretField).toString());
}

void ProfileManager::saveProfile()
{
    const QString name = ui->lineEditName->text().trimmed();
    const QString host = ui->lineEditHost->text().trimmed();
    const QString username = ui->lineEditUsername->text().trimmed();
    if (name.isEmpty() || host.isEmpty() || username.isEmpty())
        return;

    if (profiles.isEmpty())
        showTips(tr("This software can save passwords in the Keychain of the operating system to "
                    "avoid plaintext passwords, but you should evaluate whether your usage "
                    "scenarios allow saving passwords and avoid potential security risks."),
            this);

    // Only what the user typed here, or a new profile's fields, may replace a stored credential.
    const bool newProfile = !profiles.contains(name);
    const bool passwordTyped = newProfile || ui->lineEditPassword->isModified();
    const bool secretTyped = newProfile || ui->lineEditSecretkey->isModified();
    const QJsonObject profile {
        { QStringLiteral("host"), host },
        { QStringLiteral("username"), username },
        // Blanks can be part of a password, and the store receives it untouched too, so the
        // password in use stays the same after a restart.
        { PasswordField, ui->lineEditPassword->text() },
        { QStringLiteral("group"), ui->lineEditGroup->text().trimmed() },
        { SecretField, ui->lineEditSecretkey->text().trimmed() },
    };
    profiles.insert(name, profile);
    if (passwordTyped)
        credentials->setTyped(name, ProfileCredentials::Field::Password);
    if (secretTyped)
        credentials->setTyped(name, ProfileCredentials::Field::Secret);
    updateProfileList();
    // Selecting the row refills the form from the stored profile when the typed name had blanks,
    // so the password entry below is written under the trimmed name.
    ui->listProfile->setCurrentIndex(profileModel->index(profileModel->stringList().indexOf(name)));
    modified = true;
    accept();
    saveProfiles();
}

void ProfileManager::clearForm()
{
    ui->listProfile->selectionModel()->clear();
    setExistingProfileMode(false);
    ui->lineEditName->clear();
    ui->lineEditHost->clear();
    ui->lineEditUsername->clear();
    ui->lineEditPassword->clear();
    ui->lineEditGroup->clear();
    ui->lineEditSecretkey->clear();
}

void ProfileManager::deleteProfile()
{
    const QString name = ui->lineEditName->text();
    if (!profiles.contains(name))
        return;

    profiles.remove(name);
    updateProfileList();
    if (profiles.isEmpty())
        clearForm();
    else
        ui->listProfile->setCurrentIndex(profileModel->index(0));
    modified = true;
    saveProfiles();
    credentials->remove(name);
}

bool ProfileManager::readAgainBeforeUse(
    const QString &name, QObject *context, std::function<void()> done)
{
    return credentials->readAgainBeforeUse(name, context, std::move(done));
}

void ProfileManager::showRestored(
    const QString &name, ProfileCredentials::Field field, const QString &value)
{
    // The dialog may show the profile from before the store answered. A field the user has not
    // touched takes the stored value, so that a Save does not write the empty field back.
    if (existingProfile && ui->lineEditName->text() == name) {
        QLineEdit *shown = field == ProfileCredentials::Field::Secret ? ui->lineEditSecretkey
                                                                      : ui->lineEditPassword;
        if (!shown->isModified())
            shown->setText(value);
    }
    if (field == ProfileCredentials::Field::Password)
        emit keyRestored(name);
}

void ProfileManager::tellUser(ProfileCredentials::Failure failure, const QString &storeError)
{
    const QString text = failure == ProfileCredentials::Failure::Read
        ? tr("Saved passwords could not be read from the credential store: %1").arg(storeError)
        : tr("A password could not be saved in the credential store: %1").arg(storeError);
    showError(text, isVisible() ? this : parentWidget());
}
