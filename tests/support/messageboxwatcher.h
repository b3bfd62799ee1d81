#pragma once

#include <QObject>
#include <QStringList>

class QTimer;

// Closes every modal message box that opens while it exists and remembers each one as
// "<title>: <text>". A box run with exec() blocks the code under test, so the watcher looks for
// it from a timer, which runs inside the box's own event loop.
class MessageBoxWatcher final : public QObject
{
    Q_OBJECT

public:
    MessageBoxWatcher();

    QStringList seen() const { return boxes; }

private:
    void closeOpenBox();

    QTimer *poll;
    QStringList boxes;
};
