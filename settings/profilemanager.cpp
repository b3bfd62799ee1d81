#include "profilemanager.h"
#include "ui_profilemanager.h"

#include "globals.h"
#include "jsonfile.h"
#include "messagebox.h"
#include "secretservicewatcher.h"

#include <QItemSelectionModel>
#include <QScopedValueRollback>
#include <QStringListModel>
#include <QToolButton>

#include <utility>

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

bool isSecretKey(const QString &key)
{
    return key.endsWith(SecretKeyEnd);
}

QString profileName(const QString &key)
{
    return isSecretKey(key) ? key.chopped(1) : key;
}

// Names the entry in the log by its profile; the key of a secret would end in a line break.
QByteArray describe(const QString &key)
{
    return QStringLiteral("%1 of profile \"%2\"")
        .arg(isSecretKey(key) ? QStringLiteral("secret") : QStringLiteral("password"),
            profileName(key))
        .toUtf8();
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
    connect(&keyChain, &KeyChainClass::readFailed, this, &ProfileManager::readFailed);
    connect(&keyChain, &KeyChainClass::writeFailed, this, &ProfileManager::writeFailed);
    connect(&keyChain, &KeyChainClass::keyStored, this, &ProfileManager::storeServed);
    connect(&keyChain, &KeyChainClass::keyDeleted, this, &ProfileManager::storeServed);
    // A keyring daemon that comes up after the program, or replaces one that did not serve, gets
    // the reads that failed: nobody has to open a dialog for the passwords to come back.
    connect(new SecretServiceWatcher(this), &SecretServiceWatcher::storeAppeared, this,
        [this] { readFailedAgain(Need::Later); });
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
        readCredential(secretKey(name), Need::Later);
        readCredential(name, Need::Later);
        // A value the file itself holds (a hand-edited file) is the user's: a save writes it, as
        // it always has, while the store's own value still replaces it in memory once read.
        const QJsonObject profile = profiles.value(name).toObject();
        if (profile.contains(SecretField))
            credentials.insert(secretKey(name), Credential::Known);
        if (profile.contains(PasswordField))
            credentials.insert(name, Credential::Known);
    }
    return true;
}

void ProfileManager::readCredential(const QString &key, Need need)
{
    credentials.insert(key, Credential::Reading);
    if (need == Need::Now)
        neededNow.insert(key);
    keyChain.readKey(key);
}

QString ProfileManager::heldValue(const QString &key) const
{
    return profiles.value(profileName(key))
        .toObject()
        .value(isSecretKey(key) ? SecretField : PasswordField)
        .toString();
}

bool ProfileManager::worthReadingAgain(const QString &key) const
{
    // A store that failed may serve now, and one that found nothing may have been unlocked since.
    switch (credentials.value(key, Credential::Known)) {
    case Credential::Failed:
        return true;
    case Credential::Absent:
        return heldValue(key).isEmpty();
    case Credential::Reading:
    case Credential::Known:
    case Credential::Typed:
        return false;
    }
    return false;
}

void ProfileManager::readFailedAgain(Need need)
{
    // In the order of the start: a profile's secret before its password, so the secret is in
    // place when the restored password announces the profile.
    const QStringList names = profiles.keys();
    for (const QString &name : names) {
        for (const QString &key : { secretKey(name), name }) {
            if (worthReadingAgain(key))
                readCredential(key, need);
            else if (credentials.value(key) == Credential::Reading && need == Need::Now)
                neededNow.insert(key);
        }
    }
}

bool ProfileManager::readAgainBeforeUse(
    const QString &name, QObject *context, std::function<void()> done)
{
    if (name == proceeding)
        return false;
    bool reading = false;
    for (const QString &key : { secretKey(name), name }) {
        if (worthReadingAgain(key)) {
            readCredential(key, Need::Now);
            reading = true;
        } else if (credentials.value(key) == Credential::Reading) {
            // The first read is still under way; the profile is used without waiting for it, as
            // always, but its failure is now worth telling.
            neededNow.insert(key);
        }
    }
    if (reading)
        waiters.insert(name, { context, std::move(done) });
    return reading;
}

void ProfileManager::restoreKey(const QString &key, const QString &value)
{
    storeServed();
    const bool isSecret = isSecretKey(key);
    const QString name = profileName(key);
    const auto found = profiles.find(name);
    // The profile may have been deleted while the read was under way; it must not come back.
    if (found == profiles.end())
        return;

    neededNow.remove(key);
    // What the store held is what memory now holds: a save made meanwhile has nothing to add.
    writeWhenRead.remove(key);
    // A value typed while the read was under way is newer than the store's.
    if (credentials.value(key) != Credential::Typed) {
        credentials.insert(key, Credential::Known);
        QJsonObject profile = found->toObject();
        profile.insert(isSecret ? SecretField : PasswordField, value);
        *found = profile;
        showRestored(key, value);
        if (!isSecret)
            emit keyRestored(name);
    }
    settle(name);
}

void ProfileManager::readFailed(
    const QString &key, KeyChainClass::ReadFailure failure, const QString &storeError)
{
    const QString name = profileName(key);
    if (failure == KeyChainClass::ReadFailure::NoEntry)
        storeServed();
    if (!profiles.contains(name))
        return;

    const bool needed = neededNow.remove(key);
    const bool savedMeanwhile = writeWhenRead.remove(key);
    if (credentials.value(key) != Credential::Typed) {
        if (failure == KeyChainClass::ReadFailure::NoEntry) {
            credentials.insert(key, Credential::Absent);
            if (savedMeanwhile)
                writeIfKnown(key, heldValue(key));
        } else {
            credentials.insert(key, Credential::Failed);
            // One line per episode: a store that is down fails every profile alike.
            if (!std::exchange(episode.readLogged, true))
                qWarning("Could not read the %s from the credential store: %s",
                    describe(key).constData(), qUtf8Printable(storeError));
            if (needed)
                tellUser(episode.readTold,
                    tr("Saved passwords could not be read from the credential store: %1")
                        .arg(storeError));
        }
    }
    settle(name);
}

void ProfileManager::writeFailed(const QString &key, const QString &storeError)
{
    if (!std::exchange(episode.writeLogged, true))
        qWarning("Could not store the %s in the credential store: %s", describe(key).constData(),
            qUtf8Printable(storeError));
    tellUser(episode.writeTold,
        tr("A password could not be saved in the credential store: %1").arg(storeError));
}

void ProfileManager::storeServed()
{
    // The failure is over: the next one is news again.
    episode = {};
}

void ProfileManager::tellUser(bool &told, const QString &text)
{
    // Once per kind and episode: a password that could not be stored is news even after the
    // user heard that the saved ones could not be read.
    if (std::exchange(told, true))
        return;
    // Not from inside the store's completion handler: the box runs an event loop of its own, in
    // which the store's next results would arrive.
    QMetaObject::invokeMethod(
        this, [this, text] { showError(text, isVisible() ? this : parentWidget()); },
        Qt::QueuedConnection);
}

void ProfileManager::showRestored(const QString &key, const QString &value)
{
    // The dialog may show the profile from before the store answered. A field the user has not
    // touched takes the stored value, so that a Save does not write the empty field back.
    if (!existingProfile || ui->lineEditName->text() != profileName(key))
        return;
    QLineEdit *field = isSecretKey(key) ? ui->lineEditSecretkey : ui->lineEditPassword;
    if (!field->isModified())
        field->setText(value);
}

void ProfileManager::settle(const QString &name)
{
    if (credentials.value(secretKey(name)) == Credential::Reading
        || credentials.value(name) == Credential::Reading)
        return;
    const Waiter waiter = waiters.take(name);
    if (!waiter.context || !waiter.done)
        return;
    // The use that waited goes ahead with what there is, even when the store failed again; were
    // it to ask once more, a store that keeps failing would keep it waiting for ever.
    const QScopedValueRollback<QString> goingAhead(proceeding, name);
    waiter.done();
}

void ProfileManager::forgetCredentials(const QString &name)
{
    for (const QString &key : { secretKey(name), name }) {
        credentials.remove(key);
        writeWhenRead.remove(key);
        neededNow.remove(key);
    }
    // What waited for the deleted profile hears that its wait is over, after the deletion.
    const Waiter waiter = waiters.take(name);
    if (waiter.context && waiter.done)
        QMetaObject::invokeMethod(waiter.context, waiter.done, Qt::QueuedConnection);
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
        writeIfKnown(shownName, ui->lineEditPassword->text());

    for (auto it = profiles.constBegin(); it != profiles.constEnd(); ++it)
        writeIfKnown(secretKey(it.key()), it->toObject().value(SecretField).toString());
}

void ProfileManager::writeIfKnown(const QString &key, const QString &value)
{
    // Writing back what was never read would replace the stored value with an empty one.
    switch (credentials.value(key, Credential::Known)) {
    case Credential::Known:
    case Credential::Typed:
        keyChain.writeKey(key, value);
        break;
    case Credential::Absent:
        // Nothing written over a missing entry loses nothing, but "nothing found" may be a locked
        // store: only a value the program holds (a hand-edited file's) is worth the risk.
        if (!value.isEmpty())
            keyChain.writeKey(key, value);
        break;
    case Credential::Reading:
        writeWhenRead.insert(key);
        break;
    case Credential::Failed:
        break;
    }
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
        readFailedAgain(Need::Now);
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
        credentials.insert(name, Credential::Typed);
    if (secretTyped)
        credentials.insert(secretKey(name), Credential::Typed);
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
    forgetCredentials(name);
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
