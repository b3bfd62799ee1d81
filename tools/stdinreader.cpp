#include "stdinreader.h"

#include <QSocketNotifier>
#include <QString>

#include <mutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <QMetaObject>

#include <thread>

#include <windows.h>
#endif

// The reader thread and the object meet here. The thread posts each chunk to the reader while
// holding the lock, and the reader's destructor clears the pointer under the same lock, so a
// chunk is only ever posted to a living reader; posted calls the reader did not take die with it.
struct StdinReader::Handoff
{
    std::mutex lock;
    StdinReader *reader = nullptr;
};

StdinReader::StdinReader(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StdinReader::readAvailable);
#elif defined(Q_OS_WIN)
    // Windows cannot wait for a pipe or a console in an event loop, so a thread of its own makes
    // blocking reads and hands what it read to this object's thread. It is never joined: a read
    // cannot be taken back, and the thread ends with the end of the input or with the process.
    handoff = std::make_shared<Handoff>();
    handoff->reader = this;
    std::thread([shared = handoff] {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        char buffer[4096];
        DWORD count = 0;
        // A pipe's end is a failed read (ERROR_BROKEN_PIPE), a file's a read of nothing.
        while (ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            const QByteArray chunk(buffer, int(count));
            const std::lock_guard<std::mutex> held(shared->lock);
            if (!shared->reader)
                return;
            QMetaObject::invokeMethod(
                shared->reader, [reader = shared->reader, chunk] { reader->take(chunk); },
                Qt::QueuedConnection);
        }
        const std::lock_guard<std::mutex> held(shared->lock);
        if (shared->reader)
            QMetaObject::invokeMethod(
                shared->reader, [reader = shared->reader] { reader->end(); }, Qt::QueuedConnection);
    }).detach();
#else
    // No other platform has a way to read standard input here; it reads nothing.
#endif
}

StdinReader::~StdinReader()
{
    if (handoff) {
        const std::lock_guard<std::mutex> held(handoff->lock);
        handoff->reader = nullptr;
    }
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
        end();
        return;
    }
    take(QByteArray(buffer, count));
#endif
}

void StdinReader::take(const QByteArray &chunk)
{
    pending.append(chunk);
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        emit lineReceived(QString::fromUtf8(line));
    }
}

void StdinReader::end()
{
    if (!pending.isEmpty())
        emit lineReceived(QString::fromUtf8(pending));
    pending.clear();
    emit finished();
}
