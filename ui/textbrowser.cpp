#include "textbrowser.h"
#include "ui_textbrowser.h"

#include <QScrollBar>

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
    // A log is read from its end: the newest lines are what the user opened it for.
    ui->textBrowser->setPlainText(text);
    // Before the viewer is first shown its height, and so the scroll range, is not known yet;
    // QTextEdit brings the cursor into view on its first show, so the cursor waits at the end.
    ui->textBrowser->moveCursor(QTextCursor::End);
    QScrollBar *bar = ui->textBrowser->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QTextBrowser *TextBrowser::browser() const
{
    return ui->textBrowser;
}
