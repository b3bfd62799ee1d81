#include "textbrowser.h"

#include <QFile>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QtTest>

namespace {

QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The texts of the bold runs and the targets of the links, in document order.
struct Rendered
{
    QStringList bold;
    QStringList links;
};

Rendered rendered(const QTextDocument *document)
{
    Rendered found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // A heading is bold by its block, not by emphasis in the text.
            if (format.fontWeight() >= QFont::Bold && block.blockFormat().headingLevel() == 0)
                found.bold << it.fragment().text();
            if (format.isAnchor())
                found.links << format.anchorHref();
        }
    }
    return found;
}

} // namespace

// The two security notices embedded in the program: their bytes as stored, and what the viewer
// makes of them.
class TestNotices : public QObject
{
    Q_OBJECT

private slots:
    void storedWithCrlfLineEnds_data();
    void storedWithCrlfLineEnds();
    void renderedWithoutMarkup_data();
    void renderedWithoutMarkup();
};

void TestNotices::storedWithCrlfLineEnds_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("English notice") << ":/resource/README.md";
    QTest::newRow("Chinese notice") << ":/resource/README_zh_CN.md";
    QTest::newRow("style sheet") << ":/resource/style.qss";
}

void TestNotices::storedWithCrlfLineEnds()
{
    QFETCH(QString, path);

    const QByteArray bytes = resource(path);
    QVERIFY2(!bytes.isEmpty(), qPrintable(path));
    QVERIFY(bytes.contains("\r\n"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
    // Valid UTF-8 all through: decoding and encoding again gives the same bytes.
    QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
}

void TestNotices::renderedWithoutMarkup_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("bold");
    QTest::addColumn<int>("links");

    QTest::newRow("English notice") << ":/resource/README.md" << QStringList() << 0;
    QTest::newRow("Chinese notice")
        << ":/resource/README_zh_CN.md"
        << QStringList { QStringLiteral("不要从其他下载站点、网盘分享或群共享下载") } << 2;
}

void TestNotices::renderedWithoutMarkup()
{
    QFETCH(QString, path);
    QFETCH(QStringList, bold);
    QFETCH(int, links);

    TextBrowser viewer(QStringLiteral("Security Tips"), nullptr);
    viewer.loadMarkdown(QString::fromUtf8(resource(path)));

    const QTextDocument *document = viewer.browser()->document();
    const QString shown = document->toPlainText();
    QVERIFY2(!shown.isEmpty(), qPrintable(path));
    QVERIFY2(!shown.contains(QLatin1Char('*')), qPrintable(shown));
    const Rendered found = rendered(document);
    QCOMPARE(found.bold, bold);
    QCOMPARE(found.links.size(), links);
    for (const QString &href : found.links)
        QVERIFY2(QUrl(href, QUrl::StrictMode).isValid() && href.startsWith(QLatin1String("http")),
            qPrintable(href));
}

QTEST_MAIN(TestNotices)
#include "test_notices.moc"
