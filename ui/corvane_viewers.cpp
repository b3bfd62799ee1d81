#include "corvane.h"

#include "globals.h"
#include "messagebox.h"
#include "textbrowser.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>

namespace {

bool readText(const QString &path, QString *text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    *text = QString::fromUtf8(file.readAll());
    return true;
}

// A screen reader announces the text area by its name, which it takes from the viewer's title,
// whichever widget the viewer shows its text in.
void nameTextArea(QDialog *viewer)
{
    const QList<QAbstractScrollArea *> areas = viewer->findChildren<QAbstractScrollArea *>();
    for (QAbstractScrollArea *area : areas)
        area->setAccessibleName(viewer->windowTitle());
}

} // namespace

void Corvane::on_buttonSecurityTips_clicked()
{
    const QString fileName = QLocale::system().name() == QLatin1String("zh_CN")
        ? QStringLiteral("README_zh_CN.md")
        : QStringLiteral("README.md");
    QFile file(QStringLiteral(":/resource/") + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        showError(tr("Couldn't open README.md"), this);
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());

    TextBrowser viewer(tr("Security Tips"), this);
    viewer.loadMarkdown(text);
    nameTextArea(&viewer);
    viewer.exec();
}

void Corvane::on_buttonViewLog_clicked()
{
    const QString path = tempDir + QStringLiteral("/morvix.log");
    QString text;
    if (!readText(path, &text)) {
        showError(tr("Couldn't open log file"), this);
        return;
    }

    TextBrowser viewer(tr("Log Viewer"), this);
    viewer.loadPlainText(text);

    // The agent may rotate or re-create its log; a path watch dies with the old file, so the
    // directory is watched too and the path is picked up again whenever the file reappears.
    QFileSystemWatcher watcher;
    watcher.addPath(path);
    watcher.addPath(QFileInfo(path).absolutePath());
    const auto follow = [&watcher, &viewer, path] {
        if (!watcher.files().contains(path) && QFileInfo::exists(path))
            watcher.addPath(path);
        QString current;
        if (readText(path, &current))
            viewer.loadPlainText(current);
    };
    connect(&watcher, &QFileSystemWatcher::fileChanged, &viewer, follow);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, &viewer, [&watcher, path, follow] {
        if (!watcher.files().contains(path) && QFileInfo::exists(path))
            follow();
    });
    nameTextArea(&viewer);
    viewer.exec();
}
