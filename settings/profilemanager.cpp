#include "profilemanager.h"
#include "ui_profilemanager.h"

#include "globals.h"
#include "jsonfile.h"
#include "messagebox.h"

#include <QItemSelectionModel>
#include <QStringListModel>
#include <QToolButton>

namespace {

const QString PasswordField = QStringLiteral("password");
const QString SecretField = QStringLiteral("secret");

// The password entry's key is the bare profile name, so the secret entry needs a key that no
// profile name can equal. Any visible prefix or suffix ("secret:", ".secret") spells a name
// someone could type, and so does a control character in the middle of a key, which a paste can
// put into a line edit and trimming keeps. A line break at the end is different: every name is
// trimmed before it is stored, and a trimmed name never ends in white space. So the secret key is
// the name followed by a line break, and that last character tells the restore handler which kind
// of entry came back. Only a hand-edited profile file could hold a name ending in a line break.
const QChar SecretKeyEnd = QLatin1Char('\n');

QString secretKey(const QString &name)
{
    return name + SecretKeyEnd;
}

QString filePath()
{
    return configDir + QStringLiteral("/profile.json");
}

} // namespace

ProfileManager::ProfileManager(QWidget *parent)
    : QDialog(parent)
    , profileModel(new QStringListModel(this))
    , ui(new Ui::ProfileManager)
{
    ui->setupUi(this);
    ui->listProfile->setModel(profileModel);
    setFixedSize(size());
    connect(&keyChain, &KeyChainClass::keyRestored, this, &ProfileManager::restoreKey);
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
    const QStringList names = profiles.keys();
    for (const QString &name : names) {
        // The store serves requests in order, so the secret is in place by the time the restored
        // password announces the profile.
        keyChain.readKey(secretKey(name));
        keyChain.readKey(name);
    }
    return true;
}

void ProfileManager::restoreKey(const QString &key, const QString &value)
{
    const bool isSecret = key.endsWith(SecretKeyEnd);
    const QString name = isSecret ? key.chopped(1) : key;
    const auto found = profiles.find(name);
    // The profile may have been deleted while the read was under way; it must not come back.
    if (found == profiles.end())
        return;

    QJsonObject profile = found->toObject();
    profile.insert(isSecret ? SecretField : PasswordField, value);
    *found = profile;
    if (!isSecret)
        emit keyRestored(name);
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
    writeCredentials();
}

void ProfileManager::writeCredentials()
{
    // The form shows the profile just saved, or the one selected after a deletion. After the last
    // profile is gone it shows nothing, and a password entry under an empty key would belong to
    // no profile at all.
    const QString shownName = ui->lineEditName->text();
    if (profiles.contains(shownName))
        keyChain.writeKey(shownName, ui->lineEditPassword->text());

    for (auto it = profiles.constBegin(); it != profiles.constEnd(); ++it)
        keyChain.writeKey(secretKey(it.key()), it->toObject().value(SecretField).toString());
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
    // The store runs jobs in the order they were started, so these removals follow the writes of
    // the save above and nothing writes the deleted entries back.
    keyChain.deleteKey(name);
    keyChain.deleteKey(secretKey(name));
}
