/*
 * Stacks the log view over a progress bar and connects a follower to both: text goes straight to
 * the view, progress through showProgress.
 */
#include "logpane.h"

#include "logfollower.h"
#include "logview.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// Per mille, so the bar's int range holds any file size.
constexpr int ProgressSteps = 1000;

} // namespace

LogPane::LogPane(QWidget *parent)
    : QWidget(parent)
    , log(new LogView(this))
    , progress(new QProgressBar(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    log->setObjectName(QStringLiteral("logView"));
    progress->setRange(0, ProgressSteps);
    progress->setFormat(QStringLiteral("%p%"));
    progress->hide();
    column->addWidget(log);
    column->addWidget(progress);
}

void LogPane::showProgress(qint64 done, qint64 total)
{
    progress->setVisible(done < total);
    // Multiplied before dividing, or the quotient would stay 0 until the end: 512 of 2048 gives
    // 250, shown as 25%. A total of 0 skips the division.
    progress->setValue(total > 0 ? int(done * ProgressSteps / total) : ProgressSteps);
}

void LogPane::follow(LogFollower *follower)
{
    connect(follower, &LogFollower::restarted, log, [this](qint64 size) {
        // Clearing replaces the text's buffer, so room reserved before it would be lost.
        log->clear();
        log->reserve(size);
    });
    connect(follower, &LogFollower::textRead, log, &LogView::appendText);
    connect(follower, &LogFollower::earlierTextRead, log, &LogView::insertText);
    connect(follower, &LogFollower::progress, this, &LogPane::showProgress);
}
