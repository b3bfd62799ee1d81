#include "textbrowser.h"
#include "ui_textbrowser.h"

#include "logpane.h"
#include "logview.h"

namespace {

constexpr int ViewerWidth = 600;

// Qt's own texts in the viewer's context menu. The program ships no catalogue of Qt's, so ours
// carries their translations; naming them here keeps lupdate from dropping them.
[[maybe_unused]] constexpr const char *contextMenuTexts[] = {
    QT_TRANSLATE_NOOP("QWidgetTextControl", "&Copy"),
    QT_TRANSLATE_NOOP("QWidgetTextControl", "Copy &Link Location"),
    QT_TRANSLATE_NOOP("QWidgetTextControl", "Select All"),
};

} // namespace

TextBrowser::TextBrowser(const QString &title, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TextBrowser)
{
    setWindowTitle(title);
    ui->setupUi(this);
    setFixedWidth(ViewerWidth);
    ui->textBrowser->document()->setDefaultStyleSheet(
        QStringLiteral("a{outline:none;text-decoration:underline;}"));
}

TextBrowser::~TextBrowser()
{
    delete ui;
}

void TextBrowser::loadMarkdown(const QString &text)
{
    // The Markdown importer marks links as anchors but neither underlines them nor consults the
    // default style sheet; a round trip through HTML makes the link rule apply.
    ui->textBrowser->setMarkdown(text);
    ui->textBrowser->setHtml(ui->textBrowser->toHtml());
}

void TextBrowser::loadPlainText(const QString &text)
{
    logView()->clear();
    logView()->appendText(text);
}

void TextBrowser::showProgress(qint64 done, qint64 total)
{
    logPane()->showProgress(done, total);
}

void TextBrowser::follow(LogFollower *follower)
{
    logPane()->follow(follower);
}

LogView *TextBrowser::logView()
{
    return logPane()->view();
}

LogPane *TextBrowser::logPane()
{
    if (pane)
        return pane;
    pane = new LogPane(this);
    delete ui->horizontalLayout->replaceWidget(ui->textBrowser, pane);
    ui->textBrowser->hide();
    return pane;
}

QTextBrowser *TextBrowser::browser() const
{
    return ui->textBrowser;
}
