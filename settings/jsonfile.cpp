#include "jsonfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>

JsonFile::JsonFile(const QString &path)
    : path(path)
{ }

std::optional<QJsonObject> JsonFile::load() const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return std::nullopt;
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool JsonFile::save(const QJsonObject &object) const
{
    // Written to a temporary file and renamed over the old one, so a crash or a full disk never
    // leaves a truncated file behind. Where the user may not create entries in the directory but
    // may write the file itself, it is written in place instead: a save that a crash could cut
    // short is better than one refused every time.
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        // QSaveFile falls back to writing in place only when the directory refuses the temporary
        // file with EACCES. An immutable directory refuses it with EPERM, though the file in it
        // stays writable.
        if (errno == EPERM)
            return saveInPlace(content);
        return false;
    }
    // QSaveFile::commit() ignores a failed final flush and renames the truncated file over the
    // good one (a full disk does that with Qt 6.4), so the write is checked before committing.
    if (file.write(content) != content.size() || !file.flush())
        file.cancelWriting();
    return file.commit();
}

bool JsonFile::saveInPlace(const QByteArray &content) const
{
    // Unbuffered, so a write the disk refuses fails at once and no buffered rest follows later.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    // The new content goes over the old and is cut to length only once it is all on disk; a
    // write that stops half way (a full disk, a file-size limit) puts the old bytes back, which
    // fit where they were. So the next start never reads a shorter or mixed file.
    const QByteArray old = file.readAll();
    if (file.seek(0) && file.write(content) == content.size() && file.resize(content.size()))
        return true;
    if (file.seek(0) && file.write(old) == old.size())
        file.resize(old.size());
    return false;
}
