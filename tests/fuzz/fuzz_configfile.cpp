// "config.json" as it may be found on disk: hand-edited, truncated, from another version, or
// garbage. Loading must never fail for a file that can be opened, must keep exactly the eight
// settings, and what is saved must load back to the same settings.
//
// Input: the whole file.

#include "configmanager.h"
#include "fuzzsupport.h"
#include "globals.h"
#include "testenvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

TestEnvironment *environment = nullptr;
QStringList settingKeys;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    cutOffSessionBus();
    startApplication(argc, argv);
    environment = &fuzzEnvironment();
    settingKeys = ConfigManager().config.keys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = environment->configPath(QStringLiteral("config.json"));
    const QByteArray content = writeInputFile(path, data, size);

    // A file that opens is never an error, whatever it holds; an error box would be a fault.
    ModalCloser closer;
    ConfigManager loaded;
    require(loaded.loadConfig(), "loading a readable config.json failed");
    require(loaded.config.keys() == settingKeys, "loading changed the set of settings");
    require(readFile(path) == content, "loading rewrote config.json");

    loaded.saveConfig();
    const QByteArray saved = readFile(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(saved, &error);
    require(error.error == QJsonParseError::NoError && document.isObject(),
        "the saved config.json is not a JSON object");
    require(document.object().keys() == settingKeys, "the saved config.json lost or gained keys");

    ConfigManager reloaded;
    require(reloaded.loadConfig(), "loading the saved config.json failed");
    require(reloaded.config == loaded.config, "a setting changed on its way through the file");
    require(closer.closed() == 0, "an error box opened");
    return 0;
}
