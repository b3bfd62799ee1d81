#include "stdinreader.h"

#include <QSocketNotifier>
#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

StdinReader::StdinReader(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StdinReader::readAvailable);
#endif
}

void StdinReader::readAvailable()
{
#ifdef Q_OS_UNIX
    char buffer[4096];
    // One read per notification: the notifier said there is data (or an end), so it cannot block.
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        notifier->setEnabled(false);
        if (!pending.isEmpty())
            emit lineReceived(QString::fromUtf8(pending));
        pending.clear();
        emit finished();
        return;
    }
    pending.append(buffer, count);
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        emit lineReceived(QString::fromUtf8(line));
    }
#endif
}
