#pragma once

#include "keychainclass.h"

#include <QDialog>
#include <QJsonObject>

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

    // Profile name to profile object ("host", "username", "password", "group", "secret").
    QJsonObject profiles;
    // The sorted names, shared by the list in this dialog and the main window's host selector.
    QStringListModel *profileModel;

signals:
    // A profile's password has been restored from the credential store into profiles.
    void keyRestored(const QString &profile);

private:
    void restoreKey(const QString &key, const QString &value);
    void setExistingProfileMode(bool existing);
    void updateClearButtons();
    void nameClearButtons();
    void writeCredentials();

    Ui::ProfileManager *ui;
    bool modified = false;
    bool existingProfile = false;
    bool clearButtonsMade = false;
    KeyChainClass keyChain;
};
