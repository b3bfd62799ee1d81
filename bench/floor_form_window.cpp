// Second floor for start-up: the main window's own form, with its style sheet, shown by a
// program that does nothing else: no settings, profiles, credential store or agent link.
// With --points it prints where a person clicks to open the log, relative to the window, as the
// form lays itself out on this display, and ends:
//     about=<x>,<y> log_button=<x>,<y>

#include "ui_corvane.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTabBar>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    Ui::Corvane form;
    form.setupUi(&window);
    window.setWindowFlags(Qt::Dialog);
    window.setWindowTitle(QStringLiteral("Corvane Secure Client v0.0.0"));
    QFile style(QStringLiteral(":/resource/style.qss"));
    if (style.open(QIODevice::ReadOnly))
        window.setStyleSheet(QString::fromLatin1(style.readAll()));
    window.setWindowIcon(QIcon(QStringLiteral(":/assets/corvane64.png")));
    window.setFixedSize(490, 330);
    if (QScreen *screen = window.screen())
        window.move(screen->geometry().center() - window.frameGeometry().center());
    window.show();
    if (app.arguments().contains(QStringLiteral("--points"))) {
        const QPoint tab = form.tabWidget->tabBar()->mapTo(&window,
            form.tabWidget->tabBar()->tabRect(form.tabWidget->indexOf(form.tabAbout)).center());
        form.tabWidget->setCurrentWidget(form.tabAbout);
        QCoreApplication::processEvents();
        const QPoint button
            = form.buttonViewLog->mapTo(&window, form.buttonViewLog->rect().center());
        std::printf("about=%d,%d log_button=%d,%d\n", tab.x(), tab.y(), button.x(), button.y());
        return 0;
    }
    return QApplication::exec();
}
