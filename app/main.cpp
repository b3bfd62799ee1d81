#include "catalogue.h"
#include "configmanager.h"
#include "corvane.h"
#include "globals.h"
#include "singleapplication.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include <memory>

int main(int argc, char *argv[])
{
    qSetMessagePattern(QStringLiteral("%{type}:[%{file}:%{line}]  %{message}"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    // Names the installed desktop entry, so the desktop shows the window with its icon and name;
    // Wayland reads it when the window is created, so it must be set before.
    QGuiApplication::setDesktopFileName(QStringLiteral(CORVANE_APP_ID));
    configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    tempDir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QDir().mkpath(configDir);

    // Destroyed in reverse order of creation: window, translator, application.
    const auto app = std::make_unique<SingleApplication>(
        argc, argv, false, SingleApplication::Mode::User, 1000);
    configManager = new ConfigManager; // lives until the process ends
    const auto translator = std::make_unique<QTranslator>();
    if (configManager->loadConfig() && configManager->flag(ConfigKey::Local)
        && loadCatalogue(*translator, QLocale())) {
        QCoreApplication::installTranslator(translator.get());
    }

    const auto window = std::make_unique<Corvane>();
    window->show();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(
        app.get(), &SingleApplication::instanceStarted, window.get(), &Corvane::bringForward);

    return QApplication::exec();
}
