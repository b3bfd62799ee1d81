/*
 * Shows the bundled security tips and the log file in modal viewers; each slot opens its source
 * first, so a failure ends in an error box and no viewer appears.
 */
#include "corvane.h"

#include "globals.h"
#include "logfollower.h"
#include "messagebox.h"
#include "textbrowser.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QLocale>

namespace {

// A screen reader announces the text area by its name, which it takes from the viewer's title,
// whichever widget the viewer shows its text in.
void nameTextArea(QDialog *viewer)
{
    // The search covers nested children too, and the title must be set by now, since it is read
    // only once.
    const QList<QAbstractScrollArea *> areas = viewer->findChildren<QAbstractScrollArea *>();
    for (QAbstractScrollArea *area : areas)
        area->setAccessibleName(viewer->windowTitle());
}

} // namespace

void Corvane::on_buttonSecurityTips_clicked()
{
    // Only an exact zh_CN picks the translation: zh_TW, for one, gets README.md.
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
    // Declared before the viewer that uses it, so it is destroyed after the viewer; both live on
    // the stack until exec() returns.
    LogFollower follower(tempDir + QStringLiteral("/morvix.log"), nullptr);
    if (!follower.open()) {
        showError(tr("Couldn't open log file"), this);
        return;
    }

    TextBrowser viewer(tr("Log Viewer"), this);
    viewer.follow(&follower);
    follower.start();
    nameTextArea(&viewer);
    viewer.exec();
}
