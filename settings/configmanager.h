#pragma once

#include <QJsonObject>
#include <QObject>

// The eight persistent settings, merged from "config.json" over their defaults once at start-up
// and written back whole after every change.
class ConfigManager final : public QObject
{
    Q_OBJECT

public:
    explicit ConfigManager(QObject *parent = nullptr);

    bool loadConfig();
    void saveConfig();

    QJsonObject config;

private:
    static QString filePath();
};
