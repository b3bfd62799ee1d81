// The benchmark's eyes inside a program it did not build: loaded into the real corvane with
// LD_PRELOAD, it runs a 10 ms timer in the GUI thread, whose worst lateness is the longest the
// window could not react, and reads what the named widgets show, as a screen reader would. It
// changes nothing in the program. It answers the benchmark over the local socket named by
// CORVANE_GUI_PROBE, one line per command:
//     stall               worst lateness of the timer in ms since the last "stall"
//     text NAME           the text of the label, button or line edit NAME
//     where NAME          "X Y VISIBLE ENABLED": NAME's centre on the screen and its state
//     tab NAME INDEX      "X Y": the centre of tab INDEX of the tab widget NAME
//     rows NAME           the row count of the table NAME
//     cell NAME ROW COL   the text of a cell of the table NAME

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int TickMs = 10;

QWidget *named(const QString &name)
{
    // A hidden widget of the same name (a dialog's copy) gives way to a shown one.
    QWidget *found = nullptr;
    const QList<QWidget *> widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() != name)
            continue;
        if (widget->isVisible())
            return widget;
        found = widget;
    }
    return found;
}

QString point(const QPoint &global)
{
    return QStringLiteral("%1 %2").arg(global.x()).arg(global.y());
}

class GuiProbe final : public QObject
{
public:
    GuiProbe(const QString &server, QObject *parent)
        : QObject(parent)
    {
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this,
            [this] { worst = std::max(worst, clock.restart() - TickMs); });
        clock.start();
        timer.start(TickMs);
        connect(&socket, &QLocalSocket::readyRead, this, &GuiProbe::answer);
        socket.connectToServer(server);
    }

private:
    void answer()
    {
        while (socket.canReadLine()) {
            const QString line = QString::fromUtf8(socket.readLine()).trimmed();
            socket.write(execute(line.split(QLatin1Char(' '))).toUtf8() + '\n');
        }
        socket.flush();
    }

    QString execute(const QStringList &words)
    {
        const QString &command = words.first();
        if (command == QLatin1String("stall")) {
            const qint64 reported = worst;
            worst = 0;
            return QString::number(reported);
        }
        QWidget *widget = named(words.value(1));
        if (!widget)
            return QStringLiteral("error: no widget %1").arg(words.value(1));
        if (command == QLatin1String("text")) {
            if (auto *label = qobject_cast<QLabel *>(widget))
                return label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                return button->text();
            if (auto *edit = qobject_cast<QLineEdit *>(widget))
                return edit->text();
        } else if (command == QLatin1String("where")) {
            return point(widget->mapToGlobal(widget->rect().center()))
                + QStringLiteral(" %1 %2")
                      .arg(int(widget->isVisible()))
                      .arg(int(widget->isEnabled()));
        } else if (command == QLatin1String("tab")) {
            if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
                const QTabBar *bar = tabs->tabBar();
                return point(bar->mapToGlobal(bar->tabRect(words.value(2).toInt()).center()));
            }
        } else if (auto *table = qobject_cast<QTableWidget *>(widget)) {
            if (command == QLatin1String("rows"))
                return QString::number(table->rowCount());
            if (command == QLatin1String("cell")) {
                const QTableWidgetItem *item
                    = table->item(words.value(2).toInt(), words.value(3).toInt());
                return item ? item->text() : QStringLiteral("error: no such cell");
            }
        }
        return QStringLiteral("error: cannot %1 %2").arg(command, words.value(1));
    }

    QTimer timer;
    QElapsedTimer clock;
    qint64 worst = 0;
    QLocalSocket socket;
};

void startProbe()
{
    const QString server = qEnvironmentVariable("CORVANE_GUI_PROBE");
    if (server.isEmpty())
        return;
    // Runs while the application object is still being built; the probe starts with its event
    // loop, in the GUI thread, and goes with the application.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [server] { new GuiProbe(server, QCoreApplication::instance()); }, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
