/*
 * Defines the shared values; configDir, tempDir and configManager stay empty or null until main
 * sets them.
 */
#include "globals.h"

const QString appTitle = QStringLiteral("Corvane Secure Client");
const QString appVersion = QStringLiteral(CORVANE_VERSION);
QString configDir;
QString tempDir;
ConfigManager *configManager = nullptr;
