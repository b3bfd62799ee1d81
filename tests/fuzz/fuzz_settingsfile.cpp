// "config.json" and "profile.json" as the settings stores read them, without the stores around
// them: whatever a file holds loads as the object it spells, or as an empty one, and the text a
// store saves for that object reads back as the same object. Saving itself is left to the
// configfile and profilefile harnesses, with what the stores and the profile dialog make of the
// file: a save waits for the disk, and would hold this harness to the disk's speed.
//
// The file lives in memory (a memfd, opened by the store through /proc/self/fd like any path), so
// that each input costs the store's own open and read and not a trip through a disk's journal.
//
// Input: the whole file.

#include "fuzzsupport.h"
#include "jsonfile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/mman.h>
#include <unistd.h>

namespace {

int file = -1;
QString loadedPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    file = ::memfd_create("profile.json", MFD_CLOEXEC);
    require(file >= 0, "no file in memory for the inputs");
    loadedPath = QStringLiteral("/proc/self/fd/%1").arg(file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    require(
        ::ftruncate(file, 0) == 0 && ::pwrite(file, data, size, 0) == static_cast<ssize_t>(size),
        "cannot write the input file");
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QJsonObject> loaded = JsonFile(loadedPath).load();
    require(loaded.has_value(), "a readable file did not load");
    // Anything but a JSON object holds no settings at all, rather than some of them.
    const QJsonDocument document = QJsonDocument::fromJson(content);
    require(*loaded == (document.isObject() ? document.object() : QJsonObject()),
        "the file loaded as something other than the object it holds");

    // As JsonFile::save() writes it.
    const QByteArray saved = QJsonDocument(*loaded).toJson(QJsonDocument::Indented);
    require(QJsonDocument::fromJson(saved).object() == *loaded,
        "an object changed on its way through the saved text");
    return 0;
}
