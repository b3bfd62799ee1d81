// "profile.json" as it may be found on disk. Loading it lists the profiles and asks the credential
// store for each one's secret and password; here no store is reachable, so every read fails, and
// it must fail quickly and change nothing. Then a profile is saved through the dialog, and the
// file written must load back with every profile the first file held.
//
// Input: the whole file.

#include "fuzzsupport.h"
#include "globals.h"
#include "profilemanager.h"
#include "storeprobe.h"
#include "testenvironment.h"
#include "waits.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const QString AddedName = QStringLiteral("Added by the fuzzer");

TestEnvironment *environment = nullptr;

// Every job the profile manager started has finished once the probe's own job has.
bool storeSettled()
{
    return StoreProbe().waitForEarlierJobs(Waits::StoreMs);
}

QJsonObject withoutCredentials(QJsonObject profiles)
{
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        if (!it->isObject())
            continue;
        QJsonObject profile = it->toObject();
        profile.remove(QStringLiteral("password"));
        profile.remove(QStringLiteral("secret"));
        *it = profile;
    }
    return profiles;
}

void saveNewProfile(ProfileManager &manager)
{
    manager.setupConnections();
    manager.findChild<QLineEdit *>(QStringLiteral("lineEditName"))->setText(AddedName);
    manager.findChild<QLineEdit *>(QStringLiteral("lineEditHost"))->setText("vpn.example.org");
    manager.findChild<QLineEdit *>(QStringLiteral("lineEditUsername"))->setText("alice");
    manager.findChild<QPushButton *>(QStringLiteral("buttonSave"))->click();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    cutOffSessionBus();
    startApplication(argc, argv);
    environment = &fuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = environment->configPath(QStringLiteral("profile.json"));
    const QByteArray content = writeInputFile(path, data, size);

    ModalCloser closer;
    ProfileManager manager;
    QSignalSpy restored(&manager, &ProfileManager::keyRestored);
    require(manager.loadProfiles(), "loading a readable profile.json failed");
    require(closer.closed() == 0, "loading a readable profile.json opened an error box");
    require(readFile(path) == content, "loading rewrote profile.json");
    const QJsonObject loaded = manager.profiles;

    manager.updateProfileList();
    const QStringList names = manager.profileModel->stringList();
    require(names == loaded.keys(), "the list does not show exactly the loaded profiles");
    require(std::is_sorted(names.cbegin(), names.cend())
            && std::adjacent_find(names.cbegin(), names.cend()) == names.cend(),
        "the list is not in ascending order of unique names");

    require(storeSettled(), "a credential store read hung");
    require(restored.isEmpty(), "a password was restored from a store that is not there");
    require(manager.profiles == loaded, "a failed store read changed a profile");

    // The new profile goes in beside the loaded ones; the file then holds all of them, without
    // any password or secret. Beside no profile at all there is nothing to lose, and the Tips box
    // the first profile brings would only slow the fuzzer down.
    if (loaded.isEmpty())
        return 0;
    saveNewProfile(manager);
    QJsonObject expected = withoutCredentials(loaded);
    expected.insert(AddedName,
        QJsonObject { { "host", "vpn.example.org" }, { "username", "alice" }, { "group", "" } });
    ProfileManager reloaded;
    require(reloaded.loadProfiles(), "loading the saved profile.json failed");
    require(reloaded.profiles == expected,
        "a profile changed or went missing on its way through "
        "the file");
    require(storeSettled(), "a credential store write or read hung");
    return 0;
}
