#include "globals.h"

const QString appTitle = QStringLiteral("Corvane Secure Client");
const QString appVersion = QStringLiteral("0.9.6");
QString configDir;
QString tempDir;
ConfigManager *configManager = nullptr;
