#pragma once

#include "ownedprocess.h"
#include "processsandbox.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QDBusMessage;

// A screen reader on a desktop of the suite's own: the accessibility bus of at-spi2-core, with
// assistive technologies switched on in the desktop's settings as a person does, and a listener
// on it that hears the caret and selection events of the running application. What it hears it
// reads back through the object's text interface, over the bus, as Orca does.
//
// Meant for a private session bus (OWN_BUS, scripts/own-bus): the bus launcher takes the
// session's accessibility name, so on a person's desktop start() refuses.
class ScreenReader final : public QObject
{
    Q_OBJECT

public:
    // One event as it arrived: which, from whom, and its offset (the caret's, for a caret event).
    struct Event
    {
        QString kind;
        QString sender;
        QString path;
        int offset = -1;
    };

    ScreenReader();
    ~ScreenReader() override;

    // Starts the accessibility bus and registers for caret and selection events. Call it before
    // the application's accessibility bridge looks for the bus, or at least without running the
    // event loop in between (see the source). False with the reason in errorString().
    bool start();
    QString errorString() const { return error; }

    QList<Event> heard() const { return events; }
    // The last caret event heard, or an event with offset -1.
    Event lastCaretMove() const;
    bool heardSelectionChange() const;
    void forget() { events.clear(); }

    // Read back from the object an event came from.
    QString text(const Event &from) const;
    int caretOffset(const Event &from) const;
    QList<QPair<int, int>> selections(const Event &from) const;

private slots:
    // Qt's D-Bus signals reach a receiver only through a named slot.
    void hear(const QDBusMessage &message);

private:
    bool waitForLauncher();
    bool registerEvent(const QString &name);

    ProcessSandbox desktop;
    OwnedProcess launcher;
    QDBusConnection bus;
    QList<Event> events;
    QString error;
};
