#include "logtext.h"
#include "scrollsteps.h"

#include <QTest>

#include <climits>
#include <functional>

namespace {

// Lines of the given lengths, each of letters and without a break point.
QString lines(std::initializer_list<int> lengths)
{
    QStringList text;
    for (const int length : lengths)
        text.append(QString(length, QLatin1Char('a')));
    return text.join(QLatin1Char('\n'));
}

// What happens to the log and its steps after they are counted, as the view does it.
using Change = std::function<void(LogText &, ScrollSteps &)>;

Change none()
{
    return [](LogText &, ScrollSteps &) {};
}

Change append(const QString &added)
{
    return [added](LogText &text, ScrollSteps &steps) {
        const qsizetype lastLine = text.lineCount() - 1;
        text.append(added);
        steps.linesChanged(lastLine, text.lineCount() - 1 - lastLine);
    };
}

Change insert(qsizetype position, const QString &added)
{
    return [position, added](LogText &text, ScrollSteps &steps) {
        const qsizetype addedLines = text.insert(position, added);
        steps.linesChanged(text.lineOf(position), addedLines);
    };
}

Change format(qreal charactersPerRow, int rowsPerView)
{
    return [charactersPerRow, rowsPerView](LogText &, ScrollSteps &steps) {
        QVERIFY(steps.setFormat(charactersPerRow, rowsPerView));
    };
}

Change rows(qsizetype line, qsizetype laidOut, bool changes = true)
{
    return [line, laidOut, changes](
               LogText &, ScrollSteps &steps) { QCOMPARE(steps.setRows(line, laidOut), changes); };
}

Change then(const Change &first, const Change &second)
{
    return [first, second](LogText &text, ScrollSteps &steps) {
        first(text, steps);
        second(text, steps);
    };
}

// Where the view's top stands at each step of the bar, "line.row" each, from the first step to
// the last row of the last line.
QString stepMap(const LogText &text, const ScrollSteps &steps)
{
    const qsizetype last = steps.valueOf(text.lineCount() - 1, INT_MAX);
    QStringList tops;
    for (qsizetype value = 0; value <= last; ++value) {
        const ScrollSteps::Top top = steps.topAt(value);
        tops.append(QStringLiteral("%1.%2").arg(top.line).arg(top.row));
    }
    return tops.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(Change)

// The scroll bar's steps: one a line, one a row through a line taller than the view, its rows
// reckoned from its length until the line is laid out and its real rows are known.
class TestScrollSteps : public QObject
{
    Q_OBJECT

private slots:
    void eachStepShowsALineOrARowOfATallLine_data();
    void eachStepShowsALineOrARowOfATallLine();
};

void TestScrollSteps::eachStepShowsALineOrARowOfATallLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("steps");
    // Ten characters a row and two rows a view: a line over twenty characters is tall.
    QTest::newRow("short lines") << lines({ 5, 20, 0 }) << none() << "0.0 1.0 2.0";
    QTest::newRow("a tall line in the middle")
        << lines({ 5, 35, 3 }) << none() << "0.0 1.0 1.1 1.2 1.3 2.0";
    QTest::newRow("a tall line at the end") << lines({ 5, 25 }) << none() << "0.0 1.0 1.1 1.2";
    QTest::newRow("tall lines one after another")
        << lines({ 30, 21 }) << none() << "0.0 0.1 0.2 1.0 1.1 1.2";

    QTest::newRow("the last line grows tall")
        << lines({ 5, 5 }) << append(QString(20, QLatin1Char('b'))) << "0.0 1.0 1.1 1.2";
    QTest::newRow("lines appended after a tall line")
        << lines({ 30 }) << append(QStringLiteral("\nab\ncd")) << "0.0 0.1 0.2 1.0 2.0";
    QTest::newRow("a line put in before a tall line")
        << lines({ 3, 30, 4 }) << insert(0, QStringLiteral("x\n")) << "0.0 1.0 2.0 2.1 2.2 3.0";
    QTest::newRow("a tall line grown in the middle")
        << lines({ 30, 5, 30 }) << insert(31, QString(30, QLatin1Char('b')))
        << "0.0 0.1 0.2 1.0 1.1 1.2 1.3 2.0 2.1 2.2";
    QTest::newRow("a tall line cut short again by a line feed")
        << lines({ 5, 30, 3 }) << insert(21, QStringLiteral("\n")) << "0.0 1.0 2.0 3.0";

    QTest::newRow("rows twice as wide") << lines({ 5, 30, 3 }) << format(20, 2) << "0.0 1.0 2.0";
    QTest::newRow("a view of one row")
        << lines({ 5, 30, 3 }) << format(10, 1) << "0.0 1.0 1.1 1.2 2.0";
    QTest::newRow("cleared") << lines({ 5, 30, 3 }) << Change([](LogText &text, ScrollSteps &s) {
        text.clear();
        s.clear();
    }) << "0.0";

    // Once laid out, a line's real rows count.
    QTest::newRow("more rows than reckoned")
        << lines({ 5, 30, 3 }) << rows(1, 5) << "0.0 1.0 1.1 1.2 1.3 1.4 2.0";
    QTest::newRow("fewer rows than reckoned")
        << lines({ 5, 35, 3 }) << rows(1, 3) << "0.0 1.0 1.1 1.2 2.0";
    QTest::newRow("as many rows as reckoned")
        << lines({ 5, 30 }) << rows(1, 3, false) << "0.0 1.0 1.1 1.2";
    QTest::newRow("a line short by its length, tall when laid out")
        << lines({ 5, 15, 3 }) << rows(1, 4) << "0.0 1.0 1.1 1.2 1.3 2.0";
    QTest::newRow("a line tall by its length, short when laid out")
        << lines({ 5, 30, 3 }) << rows(1, 2) << "0.0 1.0 2.0";
    QTest::newRow("a short line laid out short")
        << lines({ 5, 15 }) << rows(1, 2, false) << "0.0 1.0";
    QTest::newRow("real rows move the tall lines after it")
        << lines({ 30, 30 }) << rows(0, 5) << "0.0 0.1 0.2 0.3 0.4 1.0 1.1 1.2";
    QTest::newRow("real rows, then the line changes: reckoned again")
        << lines({ 5, 30 }) << then(rows(1, 5), append(QString(10, QLatin1Char('b'))))
        << "0.0 1.0 1.1 1.2 1.3";
    QTest::newRow("real rows keep their line's place when lines are put in before it")
        << lines({ 5, 30 }) << then(rows(1, 5), insert(0, QStringLiteral("x\n")))
        << "0.0 1.0 2.0 2.1 2.2 2.3 2.4";
    QTest::newRow("real rows, then another format: reckoned again")
        << lines({ 5, 30 }) << then(rows(1, 5), format(15, 1)) << "0.0 1.0 1.1";
}

void TestScrollSteps::eachStepShowsALineOrARowOfATallLine()
{
    QFETCH(QString, text);
    QFETCH(Change, change);
    QFETCH(QString, steps);
    LogText log;
    log.append(text);
    ScrollSteps counted(log);
    counted.setFormat(10, 2);
    change(log, counted);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stepMap(log, counted), steps);
    // Each step is where its line and row are found again.
    const qsizetype last = counted.valueOf(log.lineCount() - 1, INT_MAX);
    for (qsizetype value = 0; value <= last; ++value) {
        const ScrollSteps::Top top = counted.topAt(value);
        QCOMPARE(counted.valueOf(top.line, top.row), value);
    }
    // Past its last row a tall line stands at its last; past the last line, the end.
    QCOMPARE(counted.valueOf(0, INT_MAX), counted.valueOf(1, 0) - 1);
    QCOMPARE(counted.topAt(last + 1).line, log.lineCount());
}

QTEST_MAIN(TestScrollSteps)
#include "test_scrollsteps.moc"
