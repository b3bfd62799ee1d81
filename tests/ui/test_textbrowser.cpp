/*
 * Checks the TextBrowser window along its two paths: Markdown goes through loadMarkdown() into the
 * rich document behind browser(), and plain text goes through loadPlainText() into logView(). The
 * Markdown tests read the finished document, with links() collecting its anchors, and one of them
 * clicks such an anchor on screen. The plain text tests look at the text, the scroll bar and the
 * rectangle of the last line. Tests that depend on geometry show the window and wait until it is
 * exposed.
 */
#include "logview.h"
#include "textbrowser.h"

#include <QDesktopServices>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextList>
#include <QtTest>

namespace {

// Joins the lines without a newline at the end, so 2 lines hold one newline and a count of 0 gives
// an empty string, which the empty log row needs. The prefix tells the first load from the second,
// so stale text cannot pass for the new one.
QString numberedLines(int count, const QString &prefix)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("%1 line %2: the agent reports something").arg(prefix).arg(i));
    return lines.join(QLatin1Char('\n'));
}

// The character format at the middle of the first anchor in the document, with its text.
struct Link
{
    QString text;
    QString href;
    QTextCharFormat format;
    int position = -1;
};

// Walks every block and, within it, each fragment, which is a run of characters in one format. A
// link with mixed formatting, say one bold word, would therefore give several entries, while the
// tests here use uniformly formatted links and expect one.
QList<Link> links(const QTextDocument *document)
{
    QList<Link> found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The position counts from the start of the document. In "Get it from [the releases
            // page](...)" the anchor starts at 12 and is 17 long, so the entry gets 12 + 17 / 2 =
            // 20, well inside the link.
            if (fragment.charFormat().isAnchor())
                found.append({ fragment.text(), fragment.charFormat().anchorHref(),
                    fragment.charFormat(), fragment.position() + fragment.length() / 2 });
        }
    }
    return found;
}

// Receives what the viewer hands to the system's browser, through Qt's own hook for URL schemes.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices finds this by the name "open" through the meta-object system, so it has to
    // stay a slot that takes one QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class TestTextBrowser : public QObject
{
    Q_OBJECT

private slots:
    // The offscreen platform reports that it cannot pass a fixed width on to a window system;
    // anything else would be ours.
    void init()
    {
        // The negative lookahead makes the pattern match each message except exactly that one. Qt
        // drops such patterns when a test function ends, so they are set again in init(), before
        // each test.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints\\(\\)$)")));
    }
    void formAndTitle();
    void widthIsFixedHeightIsFree();
    void markdownLinksAreUnderlined_data();
    void markdownLinksAreUnderlined();
    void markdownKeepsItsStructure();
    void linksOpenInTheSystemBrowser();
    void plainTextShowsItsEnd_data();
    void plainTextShowsItsEnd();
    void plainTextIsNeverMarkup();
};

void TestTextBrowser::formAndTitle()
{
    QWidget window;
    // The viewer is declared after its parent and so is destroyed first; in the other order the
    // parent would delete a child that lives on the stack.
    TextBrowser viewer(QStringLiteral("Log Viewer"), &window);
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Log Viewer"));
    QCOMPARE(viewer.objectName(), QStringLiteral("TextBrowser"));
    QCOMPARE(viewer.parentWidget(), &window);
    QVERIFY(viewer.isWindow());
    QCOMPARE(viewer.height(), 405);
    QCOMPARE(viewer.findChildren<QTextBrowser *>().size(), 1);
    QCOMPARE(viewer.browser(), viewer.findChild<QTextBrowser *>(QStringLiteral("textBrowser")));
    QVERIFY(viewer.browser()->isReadOnly());
    // Both flags matter for a click: openLinks lets the browser act on it, and openExternalLinks
    // sends the URL to QDesktopServices instead of loading it as a document.
    QVERIFY(viewer.browser()->openLinks());
    QVERIFY(viewer.browser()->openExternalLinks());
}

void TestTextBrowser::widthIsFixedHeightIsFree()
{
    TextBrowser viewer(QStringLiteral("Security Tips"), nullptr);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QCOMPARE(viewer.size(), QSize(600, 405));

    // One size above and one below the fixed width: 900 and 300 both come back as 600, while the
    // heights 700 and 250 are taken as asked.
    viewer.resize(900, 700);
    QCOMPARE(viewer.size(), QSize(600, 700));
    viewer.resize(300, 250);
    QCOMPARE(viewer.size(), QSize(600, 250));
}

void TestTextBrowser::markdownLinksAreUnderlined_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("href");

    QTest::newRow("inline link in a paragraph")
        << "Read [the notice](https://example.org/notice) first."
        << "the notice"
        << "https://example.org/notice";
    QTest::newRow("link in a list item")
        << "- build it from [the source](https://example.org/source)\n- done\n"
        << "the source"
        << "https://example.org/source";
    QTest::newRow("bare autolink") << "See <https://example.org/releases>."
                                   << "https://example.org/releases"
                                   << "https://example.org/releases";
    QTest::newRow("link with CRLF line ends around it")
        << "## Security\r\n\r\nAsk [for help](https://example.org/issues).\r\n"
        << "for help"
        << "https://example.org/issues";
}

void TestTextBrowser::markdownLinksAreUnderlined()
{
    QFETCH(QString, markdown);
    QFETCH(QString, text);
    QFETCH(QString, href);

    TextBrowser viewer(QStringLiteral("Security Tips"), nullptr);
    viewer.loadMarkdown(markdown);

    const QList<Link> found = links(viewer.browser()->document());
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().text, text);
    QCOMPARE(found.first().href, href);
    QVERIFY(found.first().format.fontUnderline());
    QVERIFY(viewer.browser()->toHtml().contains(QStringLiteral("text-decoration: underline")));
}

void TestTextBrowser::markdownKeepsItsStructure()
{
    TextBrowser viewer(QStringLiteral("Security Tips"), nullptr);
    viewer.loadMarkdown(QStringLiteral("## Security\r\n\r\nThis software can save passwords.\r\n"
                                       "\r\n1. first\r\n2. **second**\r\n"));

    const QTextDocument *document = viewer.browser()->document();
    // The exact comparison also shows that no carriage return from the CRLF line ends is left in
    // the text.
    QCOMPARE(document->firstBlock().text(), QStringLiteral("Security"));
    QCOMPARE(document->firstBlock().blockFormat().headingLevel(), 2);
    QCOMPARE(
        document->firstBlock().next().text(), QStringLiteral("This software can save passwords."));

    const QTextBlock first = document->firstBlock().next().next();
    QVERIFY(first.textList());
    QCOMPARE(first.textList()->count(), 2);
    QCOMPARE(first.textList()->format().style(), QTextListFormat::ListDecimal);
    const QTextBlock second = first.next();
    QCOMPARE(second.text(), QStringLiteral("second"));
    QCOMPARE(second.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
}

void TestTextBrowser::linksOpenInTheSystemBrowser()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

    TextBrowser viewer(QStringLiteral("Security Tips"), nullptr);
    viewer.loadMarkdown(
        QStringLiteral("Get it from [the releases page](https://example.org/releases)."));
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));

    const QList<Link> found = links(viewer.browser()->document());
    QCOMPARE(found.size(), 1);
    QTextCursor cursor(viewer.browser()->document());
    cursor.setPosition(found.first().position);
    // cursorRect() answers in viewport coordinates, which is why the click below goes to the
    // viewport and not to the browser widget.
    const QPoint onLink = viewer.browser()->cursorRect(cursor).center();
    const QString before = viewer.browser()->toPlainText();

    QTest::mouseClick(viewer.browser()->viewport(), Qt::LeftButton, {}, onLink);
    QTRY_COMPARE(
        catcher.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/releases")) });
    // The viewer itself stays on the notice.
    QCOMPARE(viewer.browser()->toPlainText(), before);

    // The handler points to a local object, so it is withdrawn before that object goes away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// A secondLines of 0 means that no second load takes place. With 900 lines followed by 200, the
// old scroll range is larger than the new one, so the bar has to end at the new, smaller maximum.
void TestTextBrowser::plainTextShowsItsEnd_data()
{
    QTest::addColumn<bool>("shownFirst");
    QTest::addColumn<int>("firstLines");
    QTest::addColumn<int>("secondLines");

    QTest::newRow("loaded while open") << true << 400 << 0;
    QTest::newRow("loaded before the viewer opens") << false << 400 << 0;
    QTest::newRow("the log grows after the user scrolled up") << true << 400 << 900;
    QTest::newRow("the log is rewritten shorter after the user scrolled up") << true << 900 << 200;
    QTest::newRow("an empty log") << true << 0 << 0;
}

void TestTextBrowser::plainTextShowsItsEnd()
{
    QFETCH(bool, shownFirst);
    QFETCH(int, firstLines);
    QFETCH(int, secondLines);

    TextBrowser viewer(QStringLiteral("Log Viewer"), nullptr);
    LogView *browser = viewer.logView();
    QScrollBar *bar = browser->verticalScrollBar();
    if (shownFirst) {
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    }

    QString text = numberedLines(firstLines, QStringLiteral("first"));
    viewer.loadPlainText(text);
    if (!shownFirst) {
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    }
    if (firstLines > 0)
        QVERIFY(bar->maximum() > 0);
    // Loaded before opening, the viewer only learns its size when shown; the end is still in view
    // (checked below), if not to the last pixel of the document margin.
    if (shownFirst)
        QCOMPARE(bar->value(), bar->maximum());

    if (secondLines > 0) {
        // The user goes back to the top, then the agent writes again.
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(bar->value(), 0);
        text = numberedLines(secondLines, QStringLiteral("second"));
        viewer.loadPlainText(text);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }
    QCOMPARE(browser->toPlainText(), text);

    // The last line is what the viewport shows at its bottom.
    const QRect last = browser->lineRect(browser->lineCount() - 1);
    // contains() is false for a null rectangle, so even an empty log must give its last line a
    // real one.
    QVERIFY(browser->viewport()->rect().contains(last));
    // The bottom of the last line must lie within one line height of the viewport's bottom: with a
    // viewport of 400 and lines of 16, at 384 or lower down. An empty log cannot fill the view and
    // is left out.
    if (firstLines + secondLines > 0)
        QVERIFY(last.bottom() >= browser->viewport()->height() - last.height());
}

void TestTextBrowser::plainTextIsNeverMarkup()
{
    TextBrowser viewer(QStringLiteral("Log Viewer"), nullptr);
    const QString log = QStringLiteral("<b>bold?</b> <a href=\"https://example.org\">link?</a>\n"
                                       "# not a heading\n[not](a link) &amp; <img src=\"x.png\">");
    viewer.loadPlainText(log);
    // Tags, entities and Markdown signs must come back character for character, and the two
    // newlines make three lines.
    QCOMPARE(viewer.logView()->toPlainText(), log);
    QCOMPARE(viewer.logView()->lineCount(), 3);
}

QTEST_MAIN(TestTextBrowser)
#include "test_textbrowser.moc"
