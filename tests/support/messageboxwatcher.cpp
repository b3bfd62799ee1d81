/*
 * Polls every 10 ms for a visible message box that is the active modal widget, notes its title and
 * text, then accepts it so that a blocking exec() returns.
 */
#include "messageboxwatcher.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

constexpr int PollInterval = 10;

} // namespace

MessageBoxWatcher::MessageBoxWatcher()
    : poll(new QTimer(this))
{
    poll->setInterval(PollInterval);
    connect(poll, &QTimer::timeout, this, &MessageBoxWatcher::closeOpenBox);
    poll->start();
}

void MessageBoxWatcher::closeOpenBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    boxes.append(box->windowTitle() + QStringLiteral(": ") + box->text());
    box->accept();
}
