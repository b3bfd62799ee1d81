#include "jsonfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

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
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // QSaveFile::commit() ignores a failed final flush and renames the truncated file over the
    // good one (a full disk does that with Qt 6.4), so the write is checked before committing.
    if (file.write(content) != content.size() || !file.flush())
        file.cancelWriting();
    return file.commit();
}
