/*
 * Checks that a log's lines break into rows at the same characters as in Qt, and that finished
 * layouts are reused or redone at the right times. Each test fills a LogText, builds a RowLayout
 * over it and calls setFormat() before it asks line() for a layout. Row starts are then compared
 * with what rowStartsAsQtBreaks() gives for the same text, font and width. Tests that change the
 * text keep the earlier layout and hold it against the one given afterwards.
 */
#include "logtext.h"
#include "qtrowbreaks.h"
#include "rowlayout.h"

#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QTest>

namespace {

constexpr qreal Width = 420;

// The position in the line's text at which each row begins. Comparing this with Qt's full list
// relies on lineCount() covering the whole line, even one that is several pieces long.
QList<int> rowStarts(const LineRows &layout)
{
    QList<int> starts;
    for (int i = 0; i < layout.lineCount(); ++i)
        starts.append(layout.lineAt(i).textStart());
    return starts;
}

} // namespace

// The view's rows: each line broken at the width where Qt's own text views break it, laid out once
// and laid out again when the line, the width or the font changes.
class TestRowLayout : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot once for each row that the slot of the same name plus _data has added,
    // so the two names must stay in step.
    void linesBreakAsInQtsTextViews_data();
    void linesBreakAsInQtsTextViews();
    void aLineIsLaidOutAgainWhenItOrTheWidthChanges();
    void aHugeLineIsLaidOutAsFarAsAskedThenInSteps();
    void aHugeLineKeepsItsRowsBeforeAChange_data();
    void aHugeLineKeepsItsRowsBeforeAChange();
};

void TestRowLayout::linesBreakAsInQtsTextViews_data()
{
    QTest::addColumn<QString>("line");
    const QString token = QStringLiteral("MIIDdzCCAl+gAwIBAgIEbase64/").repeated(120);
    QTest::newRow("words")
        << QStringLiteral("tunnel: keepalive sent to 203.0.113.10 ").repeated(40);
    QTest::newRow("a token without break points") << token;
    QTest::newRow("words, then a long token, then words")
        << QStringLiteral("cert: ") + token + QStringLiteral(" end of certificate ").repeated(9);
    QTest::newRow("runs of spaces at the row ends") << QStringLiteral("word      ").repeated(200);
    QTest::newRow("tabs") << QStringLiteral("route\t10.0.0.0/8\tvia\ttun0\t").repeated(60);
    QTest::newRow("emoji and combining characters")
        << QStringLiteral("🔒 e\u0301te\u0301 ok 👍🏽 ").repeated(80);
    // There are no spaces here, so rows must break between emoji. A break inside a surrogate pair,
    // or at another place than Qt's, shows up as a differing row start.
    QTest::newRow("a token of emoji") << QStringLiteral("🔒👍🏽").repeated(400);
    QTest::newRow("a hex dump with hyphens") << QStringLiteral("0a1b-2c3d-4e5f-").repeated(300);
    // Laid out in pieces of whole rows; the rows stay where Qt puts them across each cut.
    const int pieces = 3 * LineRows::PieceCharacters;
    const QString words = QStringLiteral("tunnel: keepalive sent to 203.0.113.10 ");
    // The division rounds down, so the line falls short of three pieces by less than one
    // repetition.
    QTest::newRow("words over several pieces") << words.repeated(pieces / words.size());
    QTest::newRow("a token over several pieces") << token.repeated(pieces / token.size());
    // One repetition is 17 UTF-16 units, not 12, so this line comes to about 3 * 17 / 12 = 4.25
    // pieces.
    QTest::newRow("emoji over several pieces")
        << QStringLiteral("🔒 e\u0301te\u0301 ok 👍🏽 ").repeated(pieces / 12);
}

void TestRowLayout::linesBreakAsInQtsTextViews()
{
    QFETCH(QString, line);
    LogText text;
    text.append(QStringLiteral("first line\n") + line + QStringLiteral("\nlast line"));
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    RowLayout rows(text);
    rows.setFormat(font, Width, nullptr);
    const auto layout = rows.line(1);
    QCOMPARE(layout->text(), line);
    // With a single row both lists would be just 0, and the comparison below would prove nothing.
    QVERIFY(layout->lineCount() > 1);
    QCOMPARE(rowStarts(*layout), rowStartsAsQtBreaks(line, font, Width));
}

void TestRowLayout::aLineIsLaidOutAgainWhenItOrTheWidthChanges()
{
    LogText text;
    text.append(QStringLiteral("first line\n") + QStringLiteral("grows ").repeated(100));
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    RowLayout rows(text);
    rows.setFormat(font, Width, nullptr);
    const auto before = rows.line(1);
    // This compares the handles, not the texts: while nothing has changed, the same layout is
    // given out again.
    QCOMPARE(rows.line(1), before);

    text.append(QStringLiteral("grows ").repeated(100));
    const auto grown = rows.line(1);
    QCOMPARE(grown->text(), text.lineText(1).toString());
    QVERIFY(grown->lineCount() > before->lineCount());

    rows.setFormat(font, Width / 2, nullptr);
    const auto narrower = rows.line(1);
    QCOMPARE(rowStarts(*narrower), rowStartsAsQtBreaks(grown->text(), font, Width / 2));
    // What was handed out before stays whole while it is held.
    QCOMPARE(before->text(), QStringLiteral("grows ").repeated(100));
}

void TestRowLayout::aHugeLineIsLaidOutAsFarAsAskedThenInSteps()
{
    // Sixteen characters repeated once for each character of a piece make a line of sixteen
    // pieces.
    const QString line = QStringLiteral("0123456789abcdef").repeated(LineRows::PieceCharacters);
    LogText text;
    text.append(QStringLiteral("first line\n") + line);
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    RowLayout rows(text);
    rows.setFormat(font, Width, nullptr);

    const auto first = rows.line(1);
    QVERIFY(!first->isComplete());
    QVERIFY(rows.hasUnfinished());
    // Its height is guessed from the rows laid out so far, not taken from them alone.
    const LineRows::Row firstRow = first->lineAt(0);
    QVERIFY(first->height() > 1000 * firstRow.height());
    // A deadline that never expires lets one call finish all that is left. The layout held in
    // first is completed in place, not replaced.
    rows.layOutMore(QDeadlineTimer(QDeadlineTimer::Forever));
    QVERIFY(!rows.hasUnfinished());
    QVERIFY(first->isComplete());
    // Once complete, the height is exact: the text is of one font throughout, so every row is as
    // high as the first.
    QCOMPARE(first->height(), first->lineCount() * firstRow.height());
}

void TestRowLayout::aHugeLineKeepsItsRowsBeforeAChange_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("added");
    // The length of the line that the test builds, 16 * (PieceCharacters / 4), which holds while a
    // piece is a multiple of four characters. Change both together, as the offsets are counted
    // from the start of that line.
    const int end = 4 * LineRows::PieceCharacters;
    QTest::newRow("appended to") << end << QStringLiteral("a further token").repeated(4000);
    QTest::newRow("a word put in near its end") << end - 100 << QStringLiteral(" inserted ");
    QTest::newRow("a line feed put in near its end") << end - 100 << QStringLiteral("\n");
}

void TestRowLayout::aHugeLineKeepsItsRowsBeforeAChange()
{
    QFETCH(int, at);
    QFETCH(QString, added);
    const QString line = QStringLiteral("0123456789abcdef").repeated(LineRows::PieceCharacters / 4);
    LogText text;
    text.append(QStringLiteral("first line\n") + line + QStringLiteral("\nlast line"));
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    RowLayout rows(text);
    rows.setFormat(font, Width, nullptr);
    const auto before = rows.line(1);
    // The count is dropped; the call is there to have the whole line laid out, so that pieces
    // exist to be kept.
    before->lineCount();
    const auto lastLine = rows.line(2);

    const qsizetype position = text.lineStart(1) + at;
    const qsizetype addedLines = text.insert(position, added);
    // Told after the text has changed and before any line is asked for, so that the kept layouts
    // can be matched to the new text and line numbers.
    rows.inserted(position, added.size(), addedLines);
    const auto after = rows.line(1);
    QCOMPARE(after->text(), text.lineText(1).toString());
    // The same piece, not an equal one: what lies well before the change is carried over, while
    // the piece at the change is made anew.
    QCOMPARE(after->pieceAt(0), before->pieceAt(0));
    QVERIFY(after->pieceAt(at) != before->pieceAt(at));
    QCOMPARE(rowStarts(*after), rowStartsAsQtBreaks(after->text(), font, Width));
    // The lines after it moved, and are known by their new numbers.
    QCOMPARE(rows.line(2 + addedLines), lastLine);
}

// Supplies the application object that the font database needs before a test can ask for a font.
QTEST_MAIN(TestRowLayout)
#include "test_rowlayout.moc"
