#pragma once

#include <QDialog>

class LogFollower;
class LogPane;
class LogView;
class QTextBrowser;

namespace Ui {
class TextBrowser;
}

// A read-only viewer for a Markdown notice or a plain-text log, run as a modal dialog. Its width
// is fixed so long log lines wrap the same way every time; its height is the user's choice.
// A notice is rich text in a text browser; a log goes to a view made for large plain texts, with
// a progress bar under it while a big log is still being read.
class TextBrowser final : public QDialog
{
    Q_OBJECT

public:
    TextBrowser(const QString &title, QWidget *parent);
    ~TextBrowser() override;

    void loadMarkdown(const QString &text);
    void loadPlainText(const QString &text);
    // Shows `done` of `total` under the log while it is read; hidden once they are equal.
    void showProgress(qint64 done, qint64 total);

    QTextBrowser *browser() const;
    // The log view, put in the text browser's place on first use.
    LogView *logView();
    // Shows what the follower reads, from now on, with its progress.
    void follow(LogFollower *follower);

private:
    // The log's pane, put in the text browser's place on first use.
    LogPane *logPane();

    Ui::TextBrowser *ui;
    LogPane *pane = nullptr;
};
