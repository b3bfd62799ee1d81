// "config.json" and "profile.json" as the settings stores read and write them, without the
// stores around them: whatever a file holds loads as the object it spells, or as an empty one,
// and what is saved loads back unchanged. This reaches the file format at its own speed; the
// configfile and profilefile harnesses keep what the stores and the profile dialog make of it.
//
// Input: the whole file.

#include "fuzzsupport.h"
#include "jsonfile.h"
#include "testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString loadedPath;
QString savedPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    TestEnvironment &environment = fuzzEnvironment();
    loadedPath = environment.configPath(QStringLiteral("profile.json"));
    savedPath = environment.configPath(QStringLiteral("config.json"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content = writeInputFile(loadedPath, data, size);
    const std::optional<QJsonObject> loaded = JsonFile(loadedPath).load();
    require(loaded.has_value(), "a readable file did not load");
    // Anything but a JSON object holds no settings at all, rather than some of them.
    const QJsonDocument document = QJsonDocument::fromJson(content);
    require(*loaded == (document.isObject() ? document.object() : QJsonObject()),
        "the file loaded as something other than the object it holds");

    require(JsonFile(savedPath).save(*loaded), "saving the loaded object failed");
    const std::optional<QJsonObject> reloaded = JsonFile(savedPath).load();
    require(reloaded && *reloaded == *loaded, "an object changed on its way through the file");
    return 0;
}
