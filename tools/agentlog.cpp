/*
 * Appends one timestamped line per message to a log file once setDirectory() has named a folder;
 * until then, and whenever the file cannot be opened, the message is dropped without telling the
 * caller.
 */
#include "agentlog.h"

#include <QDateTime>
#include <QFile>

const char AgentLog::FileName[] = "morvix.log";

void AgentLog::setDirectory(const QString &path)
{
    directory = path;
}

QString AgentLog::filePath() const
{
    if (directory.isEmpty())
        return QString();
    return directory + QLatin1Char('/') + QLatin1String(FileName);
}

void AgentLog::debug(const QString &text) const
{
    if (debugEnabled)
        write("DEBUG", text);
}

void AgentLog::write(const char *level, const QString &text) const
{
    const QString path = filePath();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // A line break inside a user name or host must not be able to forge a line of its own.
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A single arg() call fills all three places in one pass, so a "%1" within the text stays as
    // written.
    const QString line = QStringLiteral("%1 [%2] %3\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                 QLatin1String(level), flat);
    file.write(line.toUtf8());
}
