#pragma once

#include "keychainclass.h"
#include "profilecredentials.h"

#include <QDialog>
#include <QJsonObject>

#include <functional>

class QModelIndex;
class QStringListModel;

namespace Ui {
class ProfileManager;
}

// The store of every connection profile and the dialog that edits them. Names, hosts, user names
// and groups live in "profile.json"; passwords and secrets only in the credential store, from which
// they are read back asynchronously after loading.
class ProfileManager final : public QDialog
{
    Q_OBJECT

public:
    explicit ProfileManager(QWidget *parent = nullptr);
    ~ProfileManager() override;

    bool loadProfiles();
    void saveProfiles();
    void updateProfileList();

    void setupConnections();
    void selectProfile(const QModelIndex &current);
    void saveProfile();
    void clearForm();
    void deleteProfile();

    void setVisible(bool visible) override;

    // Before a profile's credentials are used: reads again those the store did not give and calls
    // done, in context, once it has answered. False, and done is not called, when every
    // credential of the profile is already known or on its way.
    bool readAgainBeforeUse(const QString &name, QObject *context, std::function<void()> done);

    // Profile name to profile object ("host", "username", "password", "group", "secret").
    QJsonObject profiles;
    // The sorted names, shared by the list in this dialog and the main window's host selector.
    QStringListModel *profileModel;

signals:
    // A profile's password has been restored from the credential store into profiles.
    void keyRestored(const QString &profile);

private:
    void showRestored(const QString &name, ProfileCredentials::Field field, const QString &value);
    void tellUser(ProfileCredentials::Failure failure, const QString &storeError);
    void setExistingProfileMode(bool existing);
    void updateClearButtons();
    void nameClearButtons();

    Ui::ProfileManager *ui;
    bool modified = false;
    bool existingProfile = false;
    bool clearButtonsMade = false;
    KeyChainClass keyChain;
    // What this run knows of the stored passwords and secrets; it borrows keyChain.
    ProfileCredentials *credentials;
};
