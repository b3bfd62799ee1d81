/*
 * Counts warnings whose whole text is listed and passes other messages to the handler it replaced.
 * That callback is static and finds its object through active, so only one counter may live at a
 * time.
 */
#include "warningcounter.h"

namespace {

WarningCounter *active = nullptr;

} // namespace

WarningCounter::WarningCounter(const QStringList &texts)
    : texts(texts)
{
    Q_ASSERT(!active);
    active = this;
    previous = qInstallMessageHandler(&WarningCounter::handle);
}

WarningCounter::~WarningCounter()
{
    // The handler goes first, because handle() dereferences active.
    qInstallMessageHandler(previous);
    active = nullptr;
}

void WarningCounter::handle(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && active->texts.contains(message)) {
        ++active->counts[message];
        return;
    }
    if (active->previous)
        active->previous(type, context, message);
}
