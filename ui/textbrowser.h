#pragma once

#include <QDialog>

class QTextBrowser;

namespace Ui {
class TextBrowser;
}

// A read-only viewer for a Markdown notice or a plain-text log, run as a modal dialog. Its width
// is fixed so long log lines wrap the same way every time; its height is the user's choice.
class TextBrowser final : public QDialog
{
    Q_OBJECT

public:
    TextBrowser(const QString &title, QWidget *parent);
    ~TextBrowser() override;

    void loadMarkdown(const QString &text);
    void loadPlainText(const QString &text);

    QTextBrowser *browser() const;

private:
    Ui::TextBrowser *ui;
};
