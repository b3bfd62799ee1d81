#pragma once

#include <QString>

class ConfigManager;

// Values set once by start-up and read everywhere else.
extern const QString appTitle;
extern const QString appVersion;
extern QString configDir;
extern QString tempDir;
extern ConfigManager *configManager;
