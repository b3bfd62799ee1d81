#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Counts the warnings with the given texts while it lives, instead of printing each: a test that
// provokes thousands of them checks their number. Every other message goes on to the handler
// that was installed before (Qt Test's), so an unexpected warning is still seen.
class WarningCounter final
{
public:
    explicit WarningCounter(const QStringList &texts);
    ~WarningCounter();
    WarningCounter(const WarningCounter &) = delete;
    WarningCounter &operator=(const WarningCounter &) = delete;

    int count(const QString &text) const { return counts.value(text); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QStringList texts;
    QHash<QString, int> counts;
    QtMessageHandler previous = nullptr;
};
