// Floor for start-up: a bare window with the main window's outline (title, dialog flag, size,
// place on the screen) and nothing in it, in a program that does nothing else.

#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::Dialog);
    window.setWindowTitle(QStringLiteral("Corvane Secure Client v0.0.0"));
    window.setFixedSize(490, 330);
    if (QScreen *screen = window.screen())
        window.move(screen->geometry().center() - window.frameGeometry().center());
    window.show();
    return QApplication::exec();
}
