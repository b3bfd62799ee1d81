// Second floor for start-up: the main window's own form, with its style sheet, shown by a
// program that does nothing else: no settings, profiles, credential store or agent link.

#include "ui_corvane.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QWidget>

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
    return QApplication::exec();
}
