#pragma once

#include "keychainclass.h"

#include <QDialog>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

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

    // Before a profile's credentials are used: reads again those whose earlier read failed and
    // calls done, in context, once the store has answered. False, and done is not called, when
    // every credential of the profile is already known or on its way.
    bool readAgainBeforeUse(const QString &name, QObject *context, std::function<void()> done);

    // Profile name to profile object ("host", "username", "password", "group", "secret").
    QJsonObject profiles;
    // The sorted names, shared by the list in this dialog and the main window's host selector.
    QStringListModel *profileModel;

signals:
    // A profile's password has been restored from the credential store into profiles.
    void keyRestored(const QString &profile);

private:
    // What the program knows of one credential-store entry in this run.
    enum class Credential {
        Reading, // a read is under way; memory holds what the file gave, if anything
        Failed, // the store did not serve the last read; the store may hold anything
        // The store answered "nothing found". A locked keyring whose unlock prompt was dismissed
        // answers so too, so this is no proof that the entry is missing or empty.
        Absent,
        Known, // memory holds what the store gave for it
        Typed, // the user typed it in this run; it wins over whatever the store held
    };
    // Why a read is made: a failed read is only reported to the user when the value was needed.
    enum class Need { Later, Now };
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void()> done;
    };

    void readCredential(const QString &key, Need need);
    bool worthReadingAgain(const QString &key) const;
    QString heldValue(const QString &key) const;
    void readFailedAgain(Need need);
    void restoreKey(const QString &key, const QString &value);
    void readFailed(
        const QString &key, KeyChainClass::ReadFailure failure, const QString &storeError);
    void writeFailed(const QString &key, const QString &storeError);
    void storeServed();
    void tellUser(bool &told, const QString &text);
    void showRestored(const QString &key, const QString &value);
    void settle(const QString &name);
    void forgetCredentials(const QString &name);
    void writeIfKnown(const QString &key, const QString &value);
    void setExistingProfileMode(bool existing);
    void updateClearButtons();
    void nameClearButtons();
    void writeCredentials();

    Ui::ProfileManager *ui;
    bool modified = false;
    bool existingProfile = false;
    bool clearButtonsMade = false;
    KeyChainClass keyChain;
    // By credential-store key; a key not listed is known (a profile made in this run).
    QHash<QString, Credential> credentials;
    // Saved while their read was under way: written once the store has answered it has no entry.
    QSet<QString> writeWhenRead;
    // Reads whose failure the user hears of.
    QSet<QString> neededNow;
    // By profile name: what waits for the profile's credentials to be read again.
    QHash<QString, Waiter> waiters;
    // The profile whose waiter runs now.
    QString proceeding;
    // What has been said of the store's failures since it last served a request.
    struct Episode
    {
        bool readLogged = false;
        bool writeLogged = false;
        bool readTold = false;
        bool writeTold = false;
    };
    Episode episode;
};
