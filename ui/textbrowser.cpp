#include "textbrowser.h"
#include "ui_textbrowser.h"

#include "logfollower.h"
#include "logview.h"

#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>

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
    logView();
    progress->setVisible(done < total);
    // Per mille, so the bar's int range holds any file size.
    progress->setValue(total > 0 ? int(done * 1000 / total) : 1000);
}

void TextBrowser::follow(LogFollower *follower)
{
    LogView *view = logView();
    connect(follower, &LogFollower::restarted, view, [view](qint64 size) {
        view->clear();
        view->reserve(size);
    });
    connect(follower, &LogFollower::textRead, view, &LogView::appendText);
    connect(follower, &LogFollower::earlierTextRead, view, &LogView::insertText);
    connect(follower, &LogFollower::progress, this, &TextBrowser::showProgress);
}

LogView *TextBrowser::logView()
{
    if (log)
        return log;
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    log = new LogView(box);
    log->setObjectName(QStringLiteral("logView"));
    progress = new QProgressBar(box);
    progress->setRange(0, 1000);
    progress->setFormat(QStringLiteral("%p%"));
    progress->hide();
    column->addWidget(log);
    column->addWidget(progress);
    delete ui->horizontalLayout->replaceWidget(ui->textBrowser, box);
    ui->textBrowser->hide();
    return log;
}

QTextBrowser *TextBrowser::browser() const
{
    return ui->textBrowser;
}
