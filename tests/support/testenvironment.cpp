#include "testenvironment.h"

#include "globals.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

TestEnvironment::TestEnvironment()
{
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    configDir = dir.path() + QStringLiteral("/config");
    tempDir = dir.path() + QStringLiteral("/tmp");
}

QString TestEnvironment::configPath(const QString &fileName) const
{
    return configDir + QLatin1Char('/') + fileName;
}

QString TestEnvironment::tempPath(const QString &fileName) const
{
    return tempDir + QLatin1Char('/') + fileName;
}

bool secretServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

void closeNextMessageBox(QString *text, QString *title)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text, title] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (text)
            *text = box->text();
        if (title)
            *title = box->windowTitle();
        poll->stop();
        poll->deleteLater();
        box->accept();
    });
    poll->start();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
