/*
 * Sets up the process that the fuzz harnesses run in and gives them ways to drive the event loop,
 * check properties and prepare input. startApplication() puts platform and locale into the
 * environment and installs the message filter before it constructs QApplication, because Qt reads
 * them while starting. A property that fails in require() aborts the process, whereas a missing
 * temporary directory ends it with exit status 1. ModalCloser needs no calls after construction:
 * its timer fires in whatever event loop is running.
 */
#include "fuzzsupport.h"

#include "testenvironment.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// The agent link reports every malformed message with one of these; a fuzzer sends little else.
bool isExpectedWarning(const QString &message)
{
    return message == QLatin1String("Error parsing json document")
        || message == QLatin1String("Invalid result");
}

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (type == QtWarningMsg && isExpectedWarning(message))
        return;
    static QSet<QString> printed;
    // A fatal message skips the duplicate check, so it is printed and reaches abort() even if the
    // same text came before.
    if (type != QtFatalMsg && printed.contains(message))
        return;
    printed.insert(message);
    std::fprintf(stderr, "[qt] %s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void cutOffSessionBus()
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-fuzz/bus", 1);
}

QApplication *startApplication(int *argc, char ***argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    qInstallMessageHandler(quietMessages);
    // Lives for the whole run; libFuzzer ends the process without returning to a caller that
    // could destroy it.
    return new QApplication(*argc, *argv);
}

void processPendingEvents()
{
    // processEvents() alone does not deliver deleteLater() requests here, so they are sent by
    // type. The second pass takes objects released by the handlers that just ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    // A real event loop, so work that arrives in many small steps (one credential store job after
    // another) goes on without a pause between the steps.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(1);
    // The loop is the context object, so a timeout still pending when the condition holds early
    // disappears with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Asked once more after the loop, so a condition that came true just at the timeout still
    // counts.
    return condition();
}

TestEnvironment &fuzzEnvironment()
{
    static TestEnvironment env;
    if (!env.isValid()) {
        std::fprintf(stderr, "==corvane-fuzz== no temporary directory\n");
        std::exit(1);
    }
    return env;
}

void require(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "==corvane-fuzz== property broken: %s\n", what);
    std::abort();
}

QByteArray writeInputFile(const QString &path, const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    require(writeFile(path, content), "cannot write the input file");
    return content;
}

QList<QByteArray> inputLines(const uint8_t *data, size_t size)
{
    QList<QByteArray> lines
        = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n');
    // "a\nb\n" splits into "a", "b" and "", and the last is dropped. Only one goes: "a\n\n" still
    // yields "a" and "". Empty input yields no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

ModalCloser::ModalCloser()
    : timer(new QTimer(this))
{
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this, &ModalCloser::closeActiveModal);
    timer->start();
}

ModalCloser::~ModalCloser() = default;

void ModalCloser::closeActiveModal()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    // One window is handled per tick; a box beneath it is met on a later tick.
    ++count;
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}
