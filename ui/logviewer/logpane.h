#pragma once

#include <QWidget>

class LogFollower;
class LogView;
class QProgressBar;

// A log as the viewer shows it: the view, and under it a progress bar while a big log is still
// being read.
class LogPane final : public QWidget
{
    Q_OBJECT

public:
    explicit LogPane(QWidget *parent);

    LogView *view() const { return log; }
    // Shows `done` of `total` under the log while it is read; hidden once they are equal.
    void showProgress(qint64 done, qint64 total);
    // Shows what the follower reads, from now on, with its progress.
    void follow(LogFollower *follower);

private:
    LogView *log;
    QProgressBar *progress;
};
