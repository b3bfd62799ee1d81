#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// A JSON object kept in one file, the way the settings stores keep theirs.
class JsonFile final
{
public:
    explicit JsonFile(const QString &path);

    // Opens the file for reading and writing, so that a missing file is created now and one that
    // cannot be written is found at once. Nothing when it cannot be opened; otherwise the object
    // it holds, empty for an empty file or for content that is not a JSON object.
    std::optional<QJsonObject> load() const;
    // Replaces the file's content with the object, indented. False when it could not be stored.
    bool save(const QJsonObject &object) const;

private:
    bool saveInPlace(const QByteArray &content) const;

    QString path;
};
