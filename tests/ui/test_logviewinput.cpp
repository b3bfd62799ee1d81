/*
 * Drives a LogView with made-up mouse, key, wheel, scroll bar and accessibility input and checks
 * the caret, the selection, the scrolling and both clipboards afterwards. Most tests take rows of
 * gesture and key strings from a data function, open a fresh view with showView, and let play,
 * pressKeys or give turn the strings into Qt events. Where the right answer depends on how text
 * wraps, it comes from a second source: a QPlainTextEdit, Qt's own row breaks, or a view already
 * laid out in full. The fixture shares the current view, a marker text put on the clipboards
 * before each row, and a screen reader that exists only when the environment asks for one.
 */
#include "catalogue.h"
#include "logview.h"
#include "qtrowbreaks.h"
#include "screenreader.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTranslator>

namespace {

// The lines hold 16, 16 and 10 characters, so with their line feeds they start at 0, 17 and 34 and
// the text ends at 45. The last line feed leaves an empty fourth line at 45, where Ctrl+End lands.
// The constants below, and bare offsets in the rows such as 6 and 10 around "beta", must change
// with this text.
const QString Lines = QStringLiteral("alpha beta gamma\nsecond line here\nthird line\n");
// Where each line of `Lines` starts, and where it ends.
constexpr qsizetype Second = 17;
constexpr qsizetype Third = 34;
constexpr qsizetype End = 45;

// A point on a character boundary: `column` characters into `line`, half a row down. The font
// is fixed-width, so columns line up across lines as a person sees them.
QPoint pointAt(const LogView &view, int line, int column)
{
    // The box is in viewport coordinates, as the mouse events are. Counting columns by the width
    // of one "x" holds only on a line's first row and without tabs or wide characters: with an
    // 8-pixel advance, column 3 is 24 pixels right of the box's left edge.
    const QRect box = view.lineRect(line);
    const QFontMetrics metrics(view.font());
    return QPoint(box.left() + column * metrics.horizontalAdvance(QLatin1Char('x')),
        box.top() + metrics.height() / 2);
}

// Plays mouse gestures, one a string: "click 1 3" presses and releases at line 1, column 3;
// "press", "move", "release" and "dclick" (the event a second press in a row brings) likewise;
// "double" and "triple" click; "shift-" before a gesture holds shift.
void play(LogView &view, const QStringList &gestures)
{
    QWidget *area = view.viewport();
    for (const QString &gesture : gestures) {
        const QStringList parts = gesture.split(QLatin1Char(' '));
        QString action = parts.at(0);
        Qt::KeyboardModifiers modifiers;
        // The prefix is six characters long, so "shift-press" becomes "press" with shift held. A
        // move is sent without modifiers, since QTest::mouseMove takes none; in a shift-drag the
        // shift counts at the press.
        if (action.startsWith(QLatin1String("shift-"))) {
            modifiers = Qt::ShiftModifier;
            action = action.mid(6);
        }
        const QPoint at = pointAt(view, parts.at(1).toInt(), parts.at(2).toInt());
        if (action == QLatin1String("click")) {
            QTest::mouseClick(area, Qt::LeftButton, modifiers, at);
        } else if (action == QLatin1String("press")) {
            QTest::mousePress(area, Qt::LeftButton, modifiers, at);
        } else if (action == QLatin1String("move")) {
            QTest::mouseMove(area, at);
        } else if (action == QLatin1String("release")) {
            QTest::mouseRelease(area, Qt::LeftButton, modifiers, at);
        } else if (action == QLatin1String("dclick")) {
            QTest::mouseDClick(area, Qt::LeftButton, modifiers, at);
        } else if (action == QLatin1String("double") || action == QLatin1String("triple")) {
            // The double-click event stands in for the second press, so a release has to follow or
            // the button would stay down. A triple click is one more press and release at the same
            // point. Rows that drag after a double or triple click spell out the single events
            // instead, to keep the button held while the mouse moves.
            QTest::mouseClick(area, Qt::LeftButton, modifiers, at);
            QTest::mouseDClick(area, Qt::LeftButton, modifiers, at);
            QTest::mouseRelease(area, Qt::LeftButton, modifiers, at);
            if (action == QLatin1String("triple"))
                QTest::mouseClick(area, Qt::LeftButton, modifiers, at);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown gesture ") + gesture));
        }
    }
}

void pressKeys(LogView &view, const QStringList &keys)
{
    for (const QString &key : keys)
        QTest::keySequence(&view, QKeySequence(key));
}

// Gives a view input as a person or a screen reader gives it, one a string: a key sequence;
// "wheel up" or "wheel down", a notch of the wheel; "bar N", the scroll bar dragged to N;
// "reader rect N" and "reader scroll N", a screen reader asking where the character N before the
// text's end is drawn, or to bring it into view.
void give(LogView &view, const QStringList &inputs)
{
    const QString &text = view.toPlainText();
    for (const QString &input : inputs) {
        const QStringList parts = input.split(QLatin1Char(' '));
        if (parts.at(0) == QLatin1String("wheel")) {
            const QPoint centre = view.viewport()->rect().center();
            // Qt gives wheel turns in eighths of a degree, positive when turned away from the
            // user, so 120 is one notch up and -120 one notch down. The pixel delta stays null, as
            // with a plain mouse wheel.
            QWheelEvent notch(QPointF(centre), view.viewport()->mapToGlobal(centre), QPoint(),
                QPoint(0, parts.at(1) == QLatin1String("up") ? 120 : -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.viewport(), &notch);
        } else if (parts.at(0) == QLatin1String("bar")) {
            // A slider position goes through the bar's slider-move action as a drag does, where
            // setValue would only change the value. Positions beyond the bar's range are clamped
            // to it.
            view.verticalScrollBar()->setSliderPosition(parts.at(1).toInt());
        } else if (parts.at(0) == QLatin1String("reader")) {
            QAccessibleTextInterface *reader
                = QAccessible::queryAccessibleInterface(&view)->textInterface();
            // Counting back from the end keeps the rows independent of the text's length: 1 is the
            // last character, and 7 is the last one before a closing "\nafter", which is six
            // characters long.
            const int offset = int(text.size() - parts.at(2).toInt());
            // The rectangle is thrown away on purpose. What counts is what the question does to a
            // view that has not laid out all its rows yet.
            if (parts.at(1) == QLatin1String("rect"))
                reader->characterRect(offset);
            else
                reader->scrollToSubstring(offset, offset + 1);
        } else {
            QTest::keySequence(&view, QKeySequence(input));
        }
    }
}

// A view showing `text` with the keyboard focus, as the log viewer opens; null when it was
// never shown.
std::unique_ptr<LogView> openView(const QString &text)
{
    // Every view gets the same fixed-width font and the same size. pointAt needs the fixed width
    // to count columns, and the huge-line test needs two views of one text to wrap alike before it
    // can compare them. Waiting for exposure runs the event loop, so a long text may already be
    // partly laid out on return.
    auto view = std::make_unique<LogView>();
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->resize(580, 380);
    view->appendText(text);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    view->setFocus();
    return view;
}

// Selected ranges as a screen reader reads them: start and end offsets.
using Ranges = QList<QPair<int, int>>;

// The clipboard a middle click pastes from, where the platform has one (X11).
bool hasPrimary()
{
    // False on platforms with only the ordinary clipboard. Tests then leave the primary selection
    // out instead of failing.
    return QApplication::clipboard()->supportsSelection();
}

} // namespace

// A person selects, copies and moves through the log with the mouse and the keys as in any text
// view of Qt's; the clipboard, the primary selection and screen readers learn what they did.
class TestLogViewInput : public QObject
{
    Q_OBJECT

private:
    // Made by showView and dropped in cleanup, so no row sees the caret or selection of the one
    // before. A test may reset it earlier to play the viewer being closed.
    std::unique_ptr<LogView> view;
    // Present in the X11 run, which has a session bus of its own for it; the offscreen platform
    // has no accessibility bridge to tell one anything.
    std::unique_ptr<ScreenReader> screenReader;
    // Put on the clipboards before each row. Finding it there afterwards proves that nothing was
    // copied or offered, which an empty clipboard could not tell from an empty copy.
    const QString untouched = QStringLiteral("clipboard untouched");

    // Fills the fixture's view and fails the test when the window never appears. The caret starts
    // at the end of the text, because the text is appended to an empty view that follows its end.
    void showView(const QString &text)
    {
        view = openView(text);
        QVERIFY(view);
    }

    // An empty argument means that the test never selected anything, so the marker must still be
    // there. A selection that was made and then ended stays on offer, so the caller passes that
    // old text and not the current, empty selection.
    void checkPrimary(const QString &offered)
    {
        if (hasPrimary())
            QCOMPARE(QApplication::clipboard()->text(QClipboard::Selection),
                offered.isEmpty() ? untouched : offered);
    }

    // Ctrl+C copies what is selected and leaves the clipboard alone when nothing is.
    void checkCopies(const QString &selected)
    {
        // This overwrites the clipboard when something is selected, so a test that cares about the
        // clipboard's earlier content has to look before calling it.
        QTest::keySequence(view.get(), QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), selected.isEmpty() ? untouched : selected);
    }

private slots:
    // Without the environment variable the pointer stays null, and the tests that listen for
    // events skip themselves. With it, a reader that cannot start fails the run here instead of
    // letting those tests skip unnoticed.
    void initTestCase()
    {
        if (qEnvironmentVariable("CORVANE_SCREEN_READER") != QLatin1String("1"))
            return;
        screenReader = std::make_unique<ScreenReader>();
        QVERIFY2(screenReader->start(), qPrintable(screenReader->errorString()));
        // The bridge joins the accessibility bus once the event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 30000);
    }

    // Qt Test calls this before each data row, not once per test function, so every row starts
    // with the marker on both clipboards, whatever the row before copied or selected.
    void init()
    {
        QApplication::clipboard()->setText(untouched);
        if (hasPrimary())
            QApplication::clipboard()->setText(untouched, QClipboard::Selection);
    }
    void cleanup() { view.reset(); }

    void onX11TheSelectionIsOffered();
    void thePrimarySelectionHoldsWhatWasSelected_data();
    void thePrimarySelectionHoldsWhatWasSelected();
    void mouseSelects_data();
    void mouseSelects();
    void keysMoveTheCaretAndSelect_data();
    void keysMoveTheCaretAndSelect();
    void theCaretStaysInView_data();
    void theCaretStaysInView();
    void keysOnWrappedRowsSelectAsAPlainTextEdit_data();
    void keysOnWrappedRowsSelectAsAPlainTextEdit();
    void everyRowOfALineTallerThanTheViewIsReached_data();
    void everyRowOfALineTallerThanTheViewIsReached();
    void aHugeLineIsLaidOutBetweenEventsThenShownToItsEnd();
    void inputFarIntoAHugeLineIsCarriedOutAsItsRowsAreLaidOut_data();
    void inputFarIntoAHugeLineIsCarriedOutAsItsRowsAreLaidOut();
    void theScrollBarReachesEveryRowOfALineTallerThanTheView_data();
    void theScrollBarReachesEveryRowOfALineTallerThanTheView();
    void aScreenReaderFindsCharactersWhereTheyAreDrawn_data();
    void aScreenReaderFindsCharactersWhereTheyAreDrawn();
    void newLinesFollowTheEndUnlessTheCaretMovedAway_data();
    void newLinesFollowTheEndUnlessTheCaretMovedAway();
    void theContextMenuOffersCopyAndSelectAll_data();
    void theContextMenuOffersCopyAndSelectAll();
    void screenReadersReadTheCaretAndTheSelection_data();
    void screenReadersReadTheCaretAndTheSelection();
    void aScreenReaderMovesTheCaretAndSelects();
    void aScreenReaderHearsTheCaretAndTheSelectionMove_data();
    void aScreenReaderHearsTheCaretAndTheSelectionMove();
    void aScreenReaderHearsTextChangesMoveTheCaret_data();
    void aScreenReaderHearsTextChangesMoveTheCaret();
};

void TestLogViewInput::onX11TheSelectionIsOffered()
{
    // The primary selection is checked wherever the platform has one; under X11 it must.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the primary selection is an X11 clipboard");
    QVERIFY(hasPrimary());
}

// The rows differ in what happens to the selected "sec" at 17 to 20. Appending leaves those
// offsets alone, inserting "new\n" in front moves them by four to 21 to 24, and clearing or
// closing takes the text away altogether.
void TestLogViewInput::thePrimarySelectionHoldsWhatWasSelected_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("lines appended after it") << "append";
    QTest::newRow("the log's beginning put in before it") << "insert";
    QTest::newRow("the log cleared, as a rotation does") << "clear";
    QTest::newRow("the viewer closed") << "close";
}

// Since the offer is read from the view only on request, the view has to carry the offered range
// along when text is put in before it, and has to hand over the text itself before clearing or
// dying. In all four cases the paste must still give "sec".
void TestLogViewInput::thePrimarySelectionHoldsWhatWasSelected()
{
    if (!hasPrimary())
        QSKIP("no primary selection on this platform: the X11 run has one");
    QFETCH(QString, change);
    showView(Lines);
    play(*view, { "click 1 0" });
    pressKeys(*view, { "Shift+Right", "Shift+Right", "Shift+Right" });
    // Offered, not yet copied: what is handed out is read from the view when asked for.
    if (change == QLatin1String("append"))
        view->appendText(u"more\n");
    else if (change == QLatin1String("insert"))
        view->insertText(0, u"new\n");
    else if (change == QLatin1String("clear"))
        view->clear();
    else
        view.reset();
    QCOMPARE(QApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("sec"));
}

void TestLogViewInput::mouseSelects_data()
{
    QTest::addColumn<QStringList>("gestures");
    QTest::addColumn<QString>("selected");
    // Qt Test does not convert between integer types, so each value must have exactly the column's
    // type. That is why bare numbers in the rows are wrapped in qsizetype, while sums with Second
    // or Third already have it.
    QTest::addColumn<qsizetype>("caret");
    // What a middle click pastes afterwards: the last text selected, as everywhere in X11.
    QTest::addColumn<QString>("primary");

    // Covers offsets 6 to 23: "beta gamma" from column 6 of the first line, the line feed at 16,
    // and "second" up to column 6 of the next. Several rows reach this same range in different
    // ways and differ only in which end the caret is at.
    const QString twoLines = QStringLiteral("beta gamma\nsecond");
    QTest::newRow("a click places the caret and selects nothing")
        << QStringList { "click 1 3" } << QString() << Second + 3 << QString();
    QTest::newRow("a drag selects from the press to the release")
        << QStringList { "press 0 6", "move 1 3", "move 1 6", "release 1 6" } << twoLines
        << Second + 6 << twoLines;
    // The same text as the drag downwards, but the caret ends at 6, the end that moved, while the
    // anchor stays at 23.
    QTest::newRow("a drag upwards selects backwards") << QStringList { "press 1 6", "move 0 6",
        "release 0 6" } << twoLines << qsizetype(6) << twoLines;
    // Column 8 is in the middle of "beta", which spans 6 to 10. The caret goes to the word's end,
    // not to the point clicked.
    QTest::newRow("a double click selects a word")
        << QStringList { "double 0 8" } << "beta" << qsizetype(10) << "beta";
    QTest::newRow("a triple click selects a line with its line feed")
        << QStringList { "triple 1 3" } << "second line here\n"
        << Third << "second line here\n";
    QTest::newRow("a shift-click extends from where the click before was")
        << QStringList { "click 0 6", "shift-click 1 6" } << twoLines << Second + 6 << twoLines;
    // The anchor is the start of the double-clicked word, 6, and not the clicked column 8. The
    // caret lands at 34 + 5 = 39, after "third".
    QTest::newRow("a shift-click extends a double-clicked word")
        << QStringList { "double 0 8", "shift-click 2 5" } << "beta gamma\nsecond line here\nthird"
        << Third + 5 << "beta gamma\nsecond line here\nthird";
    QTest::newRow("a shift-drag extends and follows the mouse")
        << QStringList { "click 0 6", "shift-press 2 0", "move 1 6", "release 1 6" } << twoLines
        << Second + 6 << twoLines;
    // No release follows the double click, so the move is a drag. Column 9 of the second line lies
    // inside "line", which spans columns 7 to 11, so the selection grows to the end of that word
    // at 17 + 11 = 28.
    QTest::newRow("a drag after a double click grows by whole words")
        << QStringList { "click 0 8", "dclick 0 8", "move 1 9", "release 1 9" }
        << "beta gamma\nsecond line" << Second + 11 << "beta gamma\nsecond line";
    // The second "press" is the third press in a row, held down this time. Moving to column 2 of
    // the next line takes in that whole line with its line feed, so the caret stands at 34, the
    // start of the third line.
    QTest::newRow("a drag after a triple click grows by whole lines") << QStringList {
        "click 0 3", "dclick 0 3", "release 0 3", "press 0 3", "move 1 2", "release 1 2"
    } << "alpha beta gamma\nsecond line here\n" << Third << "alpha beta gamma\nsecond line here\n";
    // The click ends the selection, so Ctrl+C must leave the marker alone, yet a middle click
    // still pastes "beta".
    QTest::newRow("a click after a selection ends it, the selection stays offered")
        << QStringList { "double 0 8", "click 2 2" } << QString() << Third + 2 << "beta";
}

void TestLogViewInput::mouseSelects()
{
    QFETCH(QStringList, gestures);
    QFETCH(QString, selected);
    QFETCH(qsizetype, caret);
    QFETCH(QString, primary);
    showView(Lines);

    // The primary selection is checked before Ctrl+C is pressed, so what it holds comes from
    // selecting alone.
    play(*view, gestures);
    QCOMPARE(view->selectedText(), selected);
    QCOMPARE(view->cursorPosition(), caret);
    checkPrimary(primary);
    checkCopies(selected);
}

void TestLogViewInput::keysMoveTheCaretAndSelect_data()
{
    QTest::addColumn<QStringList>("gestures");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<qsizetype>("caret");

    QTest::newRow("shift+right selects a character at a time")
        << QStringList { "click 1 0" } << QStringList { "Shift+Right", "Shift+Right" } << "se"
        << Second + 2;
    QTest::newRow("shift+left selects backwards")
        << QStringList { "click 1 6" } << QStringList { "Shift+Left", "Shift+Left", "Shift+Left" }
        << "ond" << Second + 3;
    QTest::newRow("shift+down selects to the same column below")
        << QStringList { "click 0 6" } << QStringList { "Shift+Down" } << "beta gamma\nsecond"
        << Second + 6;
    QTest::newRow("shift+up selects to the same column above")
        << QStringList { "click 1 6" } << QStringList { "Shift+Up" } << "beta gamma\nsecond"
        << qsizetype(6);
    // Column 14 does not exist on the lines below: the caret goes from 31 to 44, the end of "third
    // line", then to 45 on the empty last line. Going up twice must bring it back by way of 44 to
    // 31, so the wanted column has to outlive the shorter lines.
    QTest::newRow("down and up keep their column through shorter lines")
        << QStringList { "click 1 14" } << QStringList { "Down", "Down", "Up", "Up" } << QString()
        << Second + 14;
    QTest::newRow("home, then shift+end selects a line")
        << QStringList { "click 1 3" } << QStringList { "Home", "Shift+End" } << "second line here"
        << Second + 16;
    QTest::newRow("ctrl+shift+home selects to the start")
        << QStringList { "click 1 6" } << QStringList { "Ctrl+Shift+Home" }
        << "alpha beta gamma\nsecond" << qsizetype(0);
    QTest::newRow("ctrl+end goes to the end")
        << QStringList { "click 0 0" } << QStringList { "Ctrl+End" } << QString() << End;
    // A word step goes to the start of the next word, so the space is selected with it: 0 to 6 to
    // 11.
    QTest::newRow("ctrl+shift+right selects by words")
        << QStringList { "click 0 0" } << QStringList { "Ctrl+Shift+Right", "Ctrl+Shift+Right" }
        << "alpha beta " << qsizetype(11);
    // Shift+End selects 6 to 16. Right then drops the selection and stays at 16 instead of
    // stepping on to 17; the next row checks the same for Left at the start, 6.
    QTest::newRow("right without shift ends a selection at its end")
        << QStringList { "click 0 6" } << QStringList { "Shift+End", "Right" } << QString()
        << qsizetype(16);
    QTest::newRow("left without shift ends a selection at its start")
        << QStringList { "click 0 6" } << QStringList { "Shift+End", "Left" } << QString()
        << qsizetype(6);
    // The text is shorter than one page, so a single PgDown reaches 45 and Shift+PgUp selects
    // everything back to 0.
    QTest::newRow("page down goes to the end, shift+page up selects back to the start")
        << QStringList { "click 0 3" } << QStringList { "PgDown", "Shift+PgUp" } << Lines
        << qsizetype(0);
    QTest::newRow("ctrl+a selects all")
        << QStringList { "click 1 1" } << QStringList { "Ctrl+A" } << Lines << End;
}

void TestLogViewInput::keysMoveTheCaretAndSelect()
{
    QFETCH(QStringList, gestures);
    QFETCH(QStringList, keys);
    QFETCH(QString, selected);
    QFETCH(qsizetype, caret);
    showView(Lines);

    play(*view, gestures);
    pressKeys(*view, keys);
    QCOMPARE(view->selectedText(), selected);
    QCOMPARE(view->cursorPosition(), caret);
    // Ending a selection with a key leaves the last one offered, as a click does.
    const bool ended
        = keys.last() == QLatin1String("Right") || keys.last() == QLatin1String("Left");
    checkPrimary(ended ? QStringLiteral("beta gamma") : selected);
    checkCopies(selected);
}

void TestLogViewInput::theCaretStaysInView_data()
{
    QTest::addColumn<QStringList>("keys");
    // The line the caret must end on, or -1 where it depends on how many rows fit a page; such
    // rows check only that the caret stays in view.
    QTest::addColumn<int>("caretLine");

    QTest::newRow("ctrl+home from the end") << QStringList { "Ctrl+Home" } << 0;
    QTest::newRow("down past the bottom")
        << (QStringList { "Ctrl+Home" } + QStringList(40, QStringLiteral("Down"))) << 40;
    QTest::newRow("page down from the top")
        << QStringList { "Ctrl+Home", "PgDown", "PgDown", "PgDown" } << -1;
    QTest::newRow("page up from the end") << QStringList(5, QStringLiteral("PgUp")) << -1;
    QTest::newRow("up past the top") << (QStringList { "Ctrl+Home", "PgDown", "PgDown", "PgDown" }
        + QStringList(30, QStringLiteral("Up")))
                                     << -1;
    QTest::newRow("ctrl+end back at the end") << QStringList { "Ctrl+Home", "Ctrl+End" } << 300;
}

void TestLogViewInput::theCaretStaysInView()
{
    QFETCH(QStringList, keys);
    QFETCH(int, caretLine);
    // The numbers are padded to three digits so that all lines are equally long, and the text is
    // many times taller than the view.
    QString lines;
    for (int i = 0; i < 300; ++i)
        lines += QStringLiteral("line %1\n").arg(i, 3, 10, QLatin1Char('0'));
    showView(lines);
    QVERIFY(view->isAtEnd());

    // The caret starts at the text's end, and every key has to move it. Rows must therefore not
    // press a key against an edge already reached, such as Down on the last line.
    qsizetype before = view->cursorPosition();
    for (const QString &key : keys) {
        QTest::keySequence(view.get(), QKeySequence(key));
        // The caret moved, and its line is in view after every key.
        QVERIFY(view->cursorPosition() != before);
        before = view->cursorPosition();
        // A caret's line is the number of line feeds before it; none of these lines is wide enough
        // to wrap.
        const int line = int(view->toPlainText().left(before).count(QLatin1Char('\n')));
        const QRect shown = view->lineRect(line);
        QVERIFY2(!shown.isEmpty() && view->viewport()->rect().contains(shown),
            qPrintable(QStringLiteral("line %1 out of view after %2").arg(line).arg(key)));
    }
    if (caretLine >= 0)
        QCOMPARE(view->toPlainText().left(before).count(QLatin1Char('\n')), caretLine);
}

void TestLogViewInput::keysOnWrappedRowsSelectAsAPlainTextEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");

    // Without a space the token of 1440 characters offers no word boundary, so rows have to break
    // inside it. The words break at spaces, where the caret at a row's end and at the next row's
    // start are easily mixed up.
    const QString token = QStringLiteral("3q2+7wABAgMEBQYHCAkKCwwNDg8QERITFBUW").repeated(40);
    const QString words = QStringLiteral("keepalive sent to 203.0.113.10 ").repeated(30);
    QTest::newRow("shift+end on a row wrapped inside a token")
        << token << QStringList { "Ctrl+Home", "Shift+End" };
    QTest::newRow("end, then shift+end on the next row of a token")
        << token << QStringList { "Ctrl+Home", "End", "Down", "Home", "Shift+End" };
    QTest::newRow("shift+end on a row wrapped at a space")
        << words << QStringList { "Ctrl+Home", "Shift+End" };
    QTest::newRow("shift+down through a token")
        << token << QStringList { "Ctrl+Home", "Right", "Shift+Down", "Shift+Down" };
    // Seven steps cover the lock, a space, three letters, a space and the thumb with its skin
    // tone. The emoji take more than one QString unit each, so a caret that moved by units would
    // stop in their middle.
    QTest::newRow("shift+right over emoji and combining characters")
        << QStringLiteral("🔒 été 👍🏽 ok\n").repeated(3)
        << QStringList { "Ctrl+Home", "Shift+Right", "Shift+Right", "Shift+Right", "Shift+Right",
               "Shift+Right", "Shift+Right", "Shift+Right" };
    QTest::newRow("shift+end over tabs")
        << QStringLiteral("route\t10.0.0.0/8\tvia\ttun0\n").repeated(3)
        << QStringList { "Ctrl+Home", "Down", "Shift+End" };
}

void TestLogViewInput::keysOnWrappedRowsSelectAsAPlainTextEdit()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    showView(text);
    // Qt's own view, as wide, with the same font and text.
    QPlainTextEdit plain;
    // setReadOnly sets the interaction flags back to mouse selection, so the keyboard flag has to
    // be given after it. Without that flag the keys would not move this view's caret.
    plain.setReadOnly(true);
    plain.setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    plain.setFont(view->font());
    // With the bar always there, the width left for text does not depend on how long the text is.
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain.setPlainText(text);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // Rows break by the width of the viewport, not of the window, and the two widgets may have
    // different frames and bars. The window is changed by the difference of the viewports: if the
    // log's is 562 wide and this one's 560, it grows by 2.
    plain.resize(plain.width() + view->viewport()->width() - plain.viewport()->width(), 380);
    QTRY_COMPARE(plain.viewport()->width(), view->viewport()->width());
    plain.setFocus();

    for (const QString &key : keys) {
        QTest::keySequence(view.get(), QKeySequence(key));
        QTest::keySequence(&plain, QKeySequence(key));
        // Comparing after every key shows the first one at which the two part, instead of only a
        // different result at the end.
        QCOMPARE(view->cursorPosition(), qsizetype(plain.textCursor().position()));
    }
    // QTextCursor separates lines with U+2029 in its selected text, while the log view uses line
    // feeds.
    QCOMPARE(view->selectedText(),
        plain.textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
}

void TestLogViewInput::everyRowOfALineTallerThanTheViewIsReached_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("by");
    // About 21,700 characters, far more than one view can show, so scrolling by whole lines would
    // jump over most of the rows.
    const QString words = QStringLiteral("keepalive sent to 203.0.113.10 ").repeated(700);
    const QString token = QStringLiteral("3q2+7wABAgMEBQYHCAkKCwwNDg8QERITFBUW").repeated(600);
    QTest::newRow("down through a line of words") << words << "Down";
    QTest::newRow("up through a line of words") << words << "Up";
    QTest::newRow("down through a token") << token << "Down";
    QTest::newRow("page down through a token") << token << "PgDown";
    QTest::newRow("the wheel through a line of words") << words << "wheel";
}

void TestLogViewInput::everyRowOfALineTallerThanTheViewIsReached()
{
    QFETCH(QString, line);
    QFETCH(QString, by);
    showView(QStringLiteral("before\n") + line + QStringLiteral("\nafter\n"));
    const bool upwards = by == QLatin1String("Up");
    QTest::keySequence(view.get(),
        QKeySequence(upwards ? QStringLiteral("Ctrl+End") : QStringLiteral("Ctrl+Home")));
    const QRect room = view->viewport()->rect();
    const QPoint topLeft(room.left() + 6, room.top() + 6);
    // Holds the offset of the character at the left edge of each row that was visited, which names
    // the row. Visiting a row twice adds nothing to it.
    QSet<int> rowsSeen;
    qsizetype lastTop = view->positionAt(topLeft);
    int steps = 0;
    // For keys the walk ends when the caret reaches the text's far edge. The wheel scrolls without
    // needing the caret, so that walk ends when a notch no longer changes what is at the top. The
    // cap of 2000 steps ends either walk if it never arrives.
    const auto walking = [&] {
        return upwards ? view->cursorPosition() > 0
                       : view->cursorPosition() < view->toPlainText().size();
    };
    for (; walking() && steps < 2000; ++steps) {
        if (by == QLatin1String("wheel")) {
            QWheelEvent turn(QPointF(room.center()), view->viewport()->mapToGlobal(room.center()),
                QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &turn);
            const qsizetype top = view->positionAt(topLeft);
            if (top == lastTop)
                break; // the end is in view
            QVERIFY2(top > lastTop, "the wheel scrolled back");
            lastTop = top;
            rowsSeen.insert(int(top));
            continue;
        }
        const qsizetype before = view->cursorPosition();
        QTest::keySequence(view.get(), QKeySequence(by));
        // Each press has to make headway in its direction; a caret stuck between two rows fails
        // here rather than at the step cap.
        QVERIFY(upwards ? view->cursorPosition() < before : view->cursorPosition() > before);
        const QRect caret = view->cursorRect(view->cursorPosition());
        QVERIFY2(!caret.isEmpty() && room.contains(caret),
            qPrintable(QStringLiteral("caret out of view after %1 presses").arg(steps + 1)));
        // Probing at the caret's height but at the left edge gives the row's first character
        // whichever column the caret is in.
        rowsSeen.insert(int(view->positionAt(QPoint(room.left() + 6, caret.center().y()))));
    }
    QVERIFY(steps < 2000);
    // Every row, one after the other, or a page of them at a time.
    const int rowHeight = QFontMetrics(view->font()).lineSpacing();
    // An estimate from the average character width: 21,600 characters of 8 pixels in 552 usable
    // pixels make 313 rows.
    const int rowsOfTheLine
        = int(line.size() * QFontMetrics(view->font()).averageCharWidth() / (room.width() - 8));
    // How many rows one step may pass. A key moves by one, a page by as many as the view holds, a
    // notch by the number of lines the system sets. With 313 rows and 20 to a page, nine tenths is
    // 281, so at least 15 different pages must have been seen. The tenth left over allows for the
    // row count being estimated.
    const int perStep = by == QLatin1String("PgDown") ? room.height() / rowHeight
        : by == QLatin1String("wheel")                ? QApplication::wheelScrollLines()
                                                      : 1;
    QVERIFY2(rowsSeen.size() * perStep >= rowsOfTheLine * 9 / 10,
        qPrintable(
            QStringLiteral("%1 steps for about %2 rows").arg(rowsSeen.size()).arg(rowsOfTheLine)));
}

void TestLogViewInput::aHugeLineIsLaidOutBetweenEventsThenShownToItsEnd()
{
    // About eight of the pieces in which LineRows works, rounded down to whole repeats of the
    // 36-character string. The line must be longer than what gets laid out while the window is
    // being shown, or the first check below would find the work already done.
    const QString token = QStringLiteral("3q2+7wABAgMEBQYHCAkKCwwNDg8QERITFBUW")
                              .repeated(8 * LineRows::PieceCharacters / 36);
    showView(QStringLiteral("before\n") + token + QStringLiteral("\nafter"));
    // The window answers while the line is laid out: it is not done when the text is shown.
    QVERIFY(view->isLayingOut());
    // Waiting here runs the event loop, which is what lets the remaining rows be laid out.
    // Afterwards the view must still stand at the end, although the text above it has grown taller
    // in the meantime.
    QTRY_VERIFY(!view->isLayingOut());
    QVERIFY(view->isAtEnd());
    const QRect room = view->viewport()->rect();
    const qsizetype end = view->toPlainText().size();
    QVERIFY(room.contains(view->cursorRect(end)));
    // The rows above the last line are the token's last, drawn where they are.
    const QPoint aboveLast(room.left() + 6, view->cursorRect(end).top() - 4);
    // "\nafter" is six characters, so this is the position just behind the token's last character.
    // The point probed is a few pixels above the last line and beyond the right edge, and a point
    // past a row's end must give that row's end.
    const qsizetype tokenEnd = end - 6;
    QCOMPARE(view->positionAt(aboveLast + QPoint(room.width(), 0)), tokenEnd);
}

void TestLogViewInput::inputFarIntoAHugeLineIsCarriedOutAsItsRowsAreLaidOut_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("inputs");
    // Where the caret stands right after the input, counted back from the text's end; -1 where
    // that is not the point.
    QTest::addColumn<int>("caretFromEnd");
    const QString last;
    const QString below = QStringLiteral("\nafter");
    // Going to the text's end needs no rows, so the caret is there at once. Rows that then press
    // Up or Left also expect 0: the move waits for the rows it needs, and the caret stays put
    // until they are there.
    QTest::newRow("Ctrl+End onto the line's end")
        << last << QStringList { "Ctrl+Home", "Ctrl+End" } << 0;
    QTest::newRow("Ctrl+Shift+End") << last << QStringList { "Ctrl+Home", "Ctrl+Shift+End" } << 0;
    QTest::newRow("Up, then End, from the line's end")
        << last << QStringList { "Ctrl+Home", "Ctrl+End", "Up", "End" } << 0;
    QTest::newRow("Left from the line's end")
        << last << QStringList { "Ctrl+Home", "Ctrl+End", "Left" } << 0;
    QTest::newRow("Up into the line from the line below")
        << below << QStringList { "Ctrl+Home", "Ctrl+End", "Up", "Shift+Up" } << 0;
    // Where each page ends depends on the wrapped rows, so only the final state is compared with
    // the other view.
    QTest::newRow("PgDown many times")
        << below << (QStringList { "Ctrl+Home" } + QStringList(30, QStringLiteral("PgDown"))) << -1;
    QTest::newRow("the wheel turned up from the end")
        << below << QStringList { "wheel up", "wheel up" } << 0;
    QTest::newRow("the scroll bar dragged deep into the line")
        << below << QStringList { "bar 2000" } << 0;
    QTest::newRow("a screen reader asks where the line's end is drawn")
        << last << QStringList { "Ctrl+Home", "reader rect 1" } << int(-1);
    QTest::newRow("a screen reader brings the line's end into view")
        << below << QStringList { "Ctrl+Home", "reader scroll 7" } << -1;
}

void TestLogViewInput::inputFarIntoAHugeLineIsCarriedOutAsItsRowsAreLaidOut()
{
    QFETCH(QString, after);
    QFETCH(QStringList, inputs);
    QFETCH(int, caretFromEnd);
    // Four times as long as in the test above, because the layout must still be under way after
    // all inputs were sent, up to 31 key presses in one row.
    const QString token = QStringLiteral("3q2+7wABAgMEBQYHCAkKCwwNDg8QERITFBUW")
                              .repeated(32 * LineRows::PieceCharacters / 36);
    const QString text = QStringLiteral("before\n") + token + after;
    // Where the view must end up: the same input on a view whose line is laid out in full.
    const std::unique_ptr<LogView> laidOut = openView(text);
    QVERIFY(laidOut);
    QTRY_VERIFY_WITH_TIMEOUT(!laidOut->isLayingOut(), 60000);
    // Given only when the layout is finished, so every input is carried out directly. Whatever
    // this view then shows is the expected result; no positions are written down in the rows.
    give(*laidOut, inputs);

    showView(text);
    QVERIFY(view->isLayingOut());
    give(*view, inputs);
    // The input did not lay the line out while the window waited for it.
    QVERIFY(view->isLayingOut());
    // Checked before the event loop runs again, so it sees the caret before waiting input is
    // carried out.
    if (caretFromEnd >= 0)
        QCOMPARE(view->cursorPosition(), text.size() - caretFromEnd);
    // From here both views are fully laid out and must agree in caret, selection, scroll range,
    // scroll value, the text at the top and where the caret is drawn. A difference means that
    // input was lost, doubled or carried out against rows that were not final.
    QTRY_VERIFY_WITH_TIMEOUT(!view->isLayingOut(), 60000);
    QCOMPARE(view->cursorPosition(), laidOut->cursorPosition());
    QCOMPARE(view->selectedText(), laidOut->selectedText());
    QScrollBar *bar = view->verticalScrollBar();
    QCOMPARE(bar->maximum(), laidOut->verticalScrollBar()->maximum());
    QCOMPARE(bar->value(), laidOut->verticalScrollBar()->value());
    const QPoint topLeft(6, 6);
    QCOMPARE(view->positionAt(topLeft), laidOut->positionAt(topLeft));
    QCOMPARE(
        view->cursorRect(view->cursorPosition()), laidOut->cursorRect(laidOut->cursorPosition()));
}

void TestLogViewInput::theScrollBarReachesEveryRowOfALineTallerThanTheView_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("a line of words")
        << QStringLiteral("keepalive sent to 203.0.113.10 ").repeated(200);
    QTest::newRow("a token")
        << QStringLiteral("3q2+7wABAgMEBQYHCAkKCwwNDg8QERITFBUW").repeated(170);
    // Other rows than their length says.
    QTest::newRow("wide characters") << QStringLiteral("隧道已连接，路由表已更新。").repeated(200);
    // Each tab runs on to the next tab stop, so 1600 characters fill many more rows than 1600
    // letters would. The shorter row below matters because its 800 characters look like few rows
    // by count but still take more than a view.
    QTest::newRow("tabs") << QStringLiteral("\tx").repeated(800);
    QTest::newRow("tabs, short by their length") << QStringLiteral("\tx").repeated(400);
    // The opposite case: 6000 QString units for only 2000 drawn symbols, as the lock takes two
    // units and the thumb with its skin tone four.
    QTest::newRow("emoji") << QStringLiteral("🔒👍🏽").repeated(1000);
}

void TestLogViewInput::theScrollBarReachesEveryRowOfALineTallerThanTheView()
{
    QFETCH(QString, line);
    showView(QStringLiteral("before\n") + line + QStringLiteral("\nafter\n"));
    // "before\n" is seven characters, so offsets within the long line are text offsets less 7.
    const qsizetype lineStart = 7;
    const QRect room = view->viewport()->rect();
    const QPoint topLeft(room.left() + 6, room.top() + 6);
    QScrollBar *bar = view->verticalScrollBar();
    // Dragged from top to bottom, the bar shows the line row by row, never going back.
    QSet<qsizetype> rowsSeen;
    qsizetype lastTop = 0;
    // Stepping through every value, and not just a few, is what shows that no row is skipped and
    // that the text never moves back as the bar goes down.
    for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
        bar->setValue(value);
        const qsizetype top = view->positionAt(topLeft);
        QVERIFY2(top >= lastTop, qPrintable(QStringLiteral("back at step %1").arg(value)));
        lastTop = top;
        if (top > lineStart && top < lineStart + line.size())
            rowsSeen.insert(top);
    }
    // Every row comes to the top in turn, up to the one the log's end is shown from.
    const QList<int> starts
        = rowStartsAsQtBreaks(line, view->font(), room.width() - 8, view->viewport());
    const int rowsPerView = room.height() / view->fontMetrics().lineSpacing();
    QVERIFY(starts.size() > rowsPerView);
    int reached = 0;
    for (const int start : starts) {
        // The first row starts at the line's own start, which the loop above leaves out of
        // rowsSeen. Rows beyond lastTop cannot come to the top, because the log's end is already
        // at the bottom by then.
        if (start == 0 || lineStart + start > lastTop)
            continue;
        QVERIFY2(rowsSeen.contains(lineStart + start),
            qPrintable(QStringLiteral("row %1 of %2 never at the top, %3 rows reached")
                           .arg(starts.indexOf(start))
                           .arg(starts.size())
                           .arg(rowsSeen.size())));
        ++reached;
    }
    // Guards against a bar that stops early, as the loop above skips everything beyond the last
    // top. With 100 rows and 20 to a view, at least 80 must have been reached.
    QVERIFY(reached >= starts.size() - rowsPerView);
    // Halfway down the bar stands halfway to the row the end is shown from.
    const qsizetype endShownFrom = lastTop - lineStart;
    // The bar has to follow the rows as drawn, so its middle must show about the middle of the
    // text. The range is wide: if the end is shown from offset 4000, anything between 1000 and
    // 3000 will do.
    bar->setValue(bar->maximum() / 2);
    const qsizetype middle = view->positionAt(topLeft) - lineStart;
    QVERIFY2(middle > endShownFrom / 4 && middle < endShownFrom * 3 / 4,
        qPrintable(QStringLiteral("%1 of %2").arg(middle).arg(endShownFrom)));
}

void TestLogViewInput::aScreenReaderFindsCharactersWhereTheyAreDrawn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    // The offset just behind the whole drawn character. It is two further on where a character
    // takes two QString units: the emoji at 3 to 5 is a surrogate pair, and the accented letter at
    // 2 to 4 is a letter with a combining accent.
    QTest::addColumn<int>("drawnTo");
    QTest::newRow("a letter") << QStringLiteral("route via tun0") << 6 << 7;
    QTest::newRow("a tab, as wide as it is drawn") << QStringLiteral("route\tvia") << 5 << 6;
    QTest::newRow("an emoji, both halves as one") << QStringLiteral("ok 🔒 up") << 3 << 5;
    QTest::newRow("a letter with its accent") << QStringLiteral("eté up") << 2 << 4;
}

void TestLogViewInput::aScreenReaderFindsCharactersWhereTheyAreDrawn()
{
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, drawnTo);
    showView(text);
    QAccessibleTextInterface *reader
        = QAccessible::queryAccessibleInterface(view.get())->textInterface();
    QVERIFY(reader);
    const QRect box = reader->characterRect(offset);
    const QRect from = view->cursorRect(offset);
    const QRect to = view->cursorRect(drawnTo);
    // Screen readers work in screen coordinates and cursorRect in those of the viewport, hence the
    // mapping. The expected width is the distance between the caret before the character and the
    // caret behind it, so tabs and joined characters need no widths of their own here.
    QCOMPARE(box.left(), view->viewport()->mapToGlobal(from.topLeft()).x());
    QCOMPARE(box.width(), to.left() - from.left());
}

void TestLogViewInput::newLinesFollowTheEndUnlessTheCaretMovedAway_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("followed");

    QTest::newRow("caret left at the end") << QStringList() << true;
    QTest::newRow("caret moved to the top") << QStringList { "Ctrl+Home" } << false;
    QTest::newRow("caret moved away and back to the end")
        << QStringList { "Ctrl+Home", "Ctrl+End" } << true;
    // The view began at the end, but the caret has moved up with the selection, so new lines must
    // not pull it back down. Selecting all leaves the caret at the end, so that row still follows.
    QTest::newRow("lines selected upwards from the end")
        << QStringList(3, QStringLiteral("Shift+Up")) << false;
    QTest::newRow("all selected") << QStringList { "Ctrl+Home", "Ctrl+A" } << true;
}

void TestLogViewInput::newLinesFollowTheEndUnlessTheCaretMovedAway()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, followed);
    QString lines;
    for (int i = 0; i < 300; ++i)
        lines += QStringLiteral("line %1\n").arg(i, 3, 10, QLatin1Char('0'));
    showView(lines);
    pressKeys(*view, keys);
    // Taken before anything is appended. Where the view does not follow, the bar must keep this
    // exact value although its range grows.
    const int top = view->verticalScrollBar()->value();
    const QString selected = view->selectedText();

    for (int i = 0; i < 20; ++i)
        view->appendText(QStringLiteral("new line %1\n").arg(i));
    QCOMPARE(view->isAtEnd(), followed);
    if (!followed)
        QCOMPARE(view->verticalScrollBar()->value(), top);
    // What the user selected stays selected.
    QCOMPARE(view->selectedText(), selected);
}

void TestLogViewInput::theContextMenuOffersCopyAndSelectAll_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("gestures");
    QTest::addColumn<QString>("copyText");
    QTest::addColumn<QString>("selectAllText");
    QTest::addColumn<bool>("copyEnabled");

    QTest::newRow("English, a word selected") << "en" << QStringList { "double 0 8" } << "&Copy"
                                              << "Select All" << true;
    QTest::newRow("English, nothing selected") << "en" << QStringList { "click 0 8" } << "&Copy"
                                               << "Select All" << false;
    QTest::newRow("Chinese, a word selected")
        << "zh_CN" << QStringList { "double 0 8" } << "复制(&C)"
        << "全选" << true;
    QTest::newRow("Chinese, nothing selected")
        << "zh_CN" << QStringList { "click 0 8" } << "复制(&C)"
        << "全选" << false;
}

void TestLogViewInput::theContextMenuOffersCopyAndSelectAll()
{
    QFETCH(QString, language);
    QFETCH(QStringList, gestures);
    QFETCH(QString, copyText);
    QFETCH(QString, selectAllText);
    QFETCH(bool, copyEnabled);
    // A translator takes itself out of the application when destroyed, so leaving the test, also
    // through a failed check, puts the next row back to English. It is installed before the view
    // is made, so texts translated early are covered too.
    QTranslator catalogue;
    if (language != QLatin1String("en")) {
        QVERIFY(loadCatalogue(catalogue, QLocale(language)));
        QVERIFY(QCoreApplication::installTranslator(&catalogue));
    }
    showView(Lines);
    play(*view, gestures);
    // Remembered before the right click, which falls outside the selected word. Copy must later
    // give this text, so opening the menu may not change the selection.
    const QString selected = view->selectedText();

    // A right click: the press brings the context menu event.
    const QPoint at = pointAt(*view, 1, 2);
    QContextMenuEvent click(
        QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at), Qt::NoModifier);
    // The handler must show the menu without waiting for it to close, or this call would not
    // return while the menu is open and nothing below could look at it.
    QApplication::sendEvent(view->viewport(), &click);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QTRY_VERIFY(menu->isVisible());
    const QList<QAction *> entries = menu->actions();
    // The entries are found by object name because their texts change with the language.
    QAction *copy = menu->findChild<QAction *>(QStringLiteral("edit-copy"));
    QAction *selectAll = menu->findChild<QAction *>(QStringLiteral("select-all"));
    QVERIFY(copy && selectAll);
    QVERIFY(entries.indexOf(copy) < entries.indexOf(selectAll));
    // The text before the tab; the shortcut shown after it is the platform's own.
    QCOMPARE(copy->text().section(QLatin1Char('\t'), 0, 0), copyText);
    QCOMPARE(selectAll->text().section(QLatin1Char('\t'), 0, 0), selectAllText);
    QCOMPARE(copy->isEnabled(), copyEnabled);
    QVERIFY(selectAll->isEnabled());

    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    if (copyEnabled) {
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(QApplication::clipboard()->text(), selected);
    } else {
        // A disabled entry does nothing and leaves the menu open.
        QCOMPARE(QApplication::clipboard()->text(), untouched);
        // The menu is still open, so the same row goes on to check that Select All works when
        // nothing was selected.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(selectAll).center());
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(view->selectedText(), Lines);
    }
}

void TestLogViewInput::screenReadersReadTheCaretAndTheSelection_data()
{
    QTest::addColumn<QStringList>("gestures");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");

    QTest::newRow("a click moves the caret")
        << QStringList { "click 1 3" } << QStringList() << int(Second + 3) << -1 << -1;
    QTest::newRow("shift+right selects")
        << QStringList { "click 1 3" } << QStringList { "Shift+Right" } << int(Second + 4)
        << int(Second + 3) << int(Second + 4);
    QTest::newRow("a double click selects a word")
        << QStringList { "double 0 8" } << QStringList() << 10 << 6 << 10;
    QTest::newRow("ctrl+a selects all")
        << QStringList { "click 1 3" } << QStringList { "Ctrl+A" } << int(End) << 0 << int(End);
    // Equal start and end mean an empty selection, which the test treats like -1: the reader must
    // report no selection at all, not one of length zero.
    QTest::newRow("a key ends the selection")
        << QStringList { "double 0 8" } << QStringList { "Right" } << 10 << 10 << 10;
}

void TestLogViewInput::screenReadersReadTheCaretAndTheSelection()
{
    QFETCH(QStringList, gestures);
    QFETCH(QStringList, keys);
    QFETCH(int, caret);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    showView(Lines);
    play(*view, gestures);
    pressKeys(*view, keys);

    // What a screen reader reads when told that the caret or the selection moved.
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(view.get());
    // Asks the view's accessibility interface in this process, so the test needs no bus and also
    // runs where no screen reader is listening.
    QVERIFY(reader && reader->textInterface());
    QCOMPARE(reader->textInterface()->cursorPosition(), caret);
    const bool selects = selectionStart >= 0 && selectionStart != selectionEnd;
    QCOMPARE(reader->textInterface()->selectionCount(), selects ? 1 : 0);
    if (selects) {
        int start = -1;
        int end = -1;
        reader->textInterface()->selection(0, &start, &end);
        QCOMPARE(start, selectionStart);
        QCOMPARE(end, selectionEnd);
    }
}

void TestLogViewInput::aScreenReaderMovesTheCaretAndSelects()
{
    showView(Lines);
    QAccessibleTextInterface *reader
        = QAccessible::queryAccessibleInterface(view.get())->textInterface();
    QVERIFY(reader);

    reader->setSelection(0, 6, 10);
    QCOMPARE(view->selectedText(), QStringLiteral("beta"));
    // Moving the caret has to drop the selection made just before, as a plain click does.
    reader->setCursorPosition(int(Second));
    QCOMPARE(view->selectedText(), QString());
    QCOMPARE(view->cursorPosition(), Second);

    // The reader finds a character where it is drawn, and the character at a point.
    const QRect box = reader->characterRect(int(Second + 2));
    QVERIFY(!box.isEmpty());
    // Column 2 of the second line is offset 19, the "c" of "second". One pixel of difference is
    // allowed because pointAt adds up rounded character widths.
    const QPoint drawn = view->viewport()->mapToGlobal(pointAt(*view, 1, 2));
    QVERIFY(qAbs(box.left() - drawn.x()) <= 1);
    QVERIFY(box.top() <= drawn.y() && drawn.y() <= box.bottom());
    // The way back from a point to an offset. One pixel in from the left edge keeps the point
    // inside this character instead of on its border with the one before.
    QCOMPARE(reader->offsetAtPoint(QPoint(box.left() + 1, box.center().y())), int(Second + 2));
}

void TestLogViewInput::aScreenReaderHearsTheCaretAndTheSelectionMove_data()
{
    // Gestures played before the reader listens, then the gestures and keys it hears of.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("gestures");
    QTest::addColumn<QStringList>("keys");
    // The caret's offset in the last caret event, or -1 when the caret stays where it was.
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("selectionChanges");
    // What the reader then reads as selected, when anything is.
    QTest::addColumn<Ranges>("selected");

    QTest::newRow("a click moves the caret")
        << QStringList() << QStringList { "click 1 3" } << QStringList() << int(Second + 3) << false
        << Ranges();
    QTest::newRow("down moves the caret a line")
        << QStringList { "click 0 3" } << QStringList() << QStringList { "Down" } << int(Second + 3)
        << false << Ranges();
    QTest::newRow("shift+right selects a character")
        << QStringList { "click 1 3" } << QStringList() << QStringList { "Shift+Right" }
        << int(Second + 4) << true << Ranges { { int(Second + 3), int(Second + 4) } };
    QTest::newRow("a double click selects a word")
        << QStringList() << QStringList { "double 0 8" } << QStringList() << 10 << true
        << Ranges { { 6, 10 } };
    QTest::newRow("a shift-click extends the selection")
        << QStringList { "click 0 6" } << QStringList { "shift-click 1 6" } << QStringList()
        << int(Second + 6) << true << Ranges { { 6, int(Second + 6) } };
    QTest::newRow("ctrl+a selects all")
        << QStringList { "click 1 3" } << QStringList() << QStringList { "Ctrl+A" } << int(End)
        << true << Ranges { { 0, int(End) } };
    // The caret is already at 10, the end of "beta", so no caret event is due and only the change
    // of the selection is heard.
    QTest::newRow("right ends a selection at its end, where the caret already is")
        << QStringList { "double 0 8" } << QStringList() << QStringList { "Right" } << -1 << true
        << Ranges();
}

void TestLogViewInput::aScreenReaderHearsTheCaretAndTheSelectionMove()
{
    if (!screenReader)
        QSKIP("no accessibility bus on this platform: the X11 run has a screen reader listening");
    QFETCH(QStringList, before);
    QFETCH(QStringList, gestures);
    QFETCH(QStringList, keys);
    QFETCH(int, caret);
    QFETCH(bool, selectionChanges);
    // The alias is needed here: the comma in the pair's type would split the macro's arguments.
    QFETCH(Ranges, selected);
    showView(Lines);
    play(*view, before);
    // What came before reaches the reader before anything the next input brings.
    if (!before.isEmpty())
        QTRY_COMPARE(screenReader->lastCaretMove().offset, int(view->cursorPosition()));
    screenReader->forget();

    play(*view, gestures);
    pressKeys(*view, keys);
    if (selectionChanges)
        QTRY_VERIFY(screenReader->heardSelectionChange());
    if (caret >= 0) {
        QTRY_COMPARE(screenReader->lastCaretMove().offset, caret);
        // The view tells of a selection before the caret, and the reader hears one
        // application's events in the order they were sent: nothing more is on its way.
        QCOMPARE(screenReader->heardSelectionChange(), selectionChanges);
    }

    // Told, the reader asks the view over the bus where the caret and the selection are now.
    const ScreenReader::Event told = screenReader->heard().constFirst();
    QCOMPARE(screenReader->text(told), Lines);
    QCOMPARE(screenReader->caretOffset(told), int(view->cursorPosition()));
    QCOMPARE(screenReader->selections(told), selected);
}

void TestLogViewInput::aScreenReaderHearsTextChangesMoveTheCaret_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("caret");
    // The caret is at 45 and follows the end, so the five characters of "more\n" take it to 50.
    QTest::newRow("lines appended with the caret at the end")
        << QStringList() << "append" << int(End + 5);
    QTest::newRow("the log cleared, as a rotation does")
        << QStringList { "click 1 3" } << "clear" << 0;
    // The caret must stay with its character: "new\n\n" is five characters put in before it, so it
    // moves from 20 to 25 although nobody moved it.
    QTest::newRow("the log's beginning put in before the caret")
        << QStringList { "click 1 3" } << "insert" << int(Second + 3 + 5);
}

void TestLogViewInput::aScreenReaderHearsTextChangesMoveTheCaret()
{
    if (!screenReader)
        QSKIP("no accessibility bus on this platform: the X11 run has a screen reader listening");
    QFETCH(QStringList, before);
    QFETCH(QString, change);
    QFETCH(int, caret);
    showView(Lines);
    play(*view, before);
    if (!before.isEmpty())
        QTRY_COMPARE(screenReader->lastCaretMove().offset, int(view->cursorPosition()));
    screenReader->forget();

    if (change == QLatin1String("append"))
        view->appendText(u"more\n");
    else if (change == QLatin1String("clear"))
        view->clear();
    else
        view->insertText(0, u"new\n\n");
    // The view itself moves the caret at once. Only the news of it takes the bus, so the reader's
    // side is waited for on the next line.
    QCOMPARE(view->cursorPosition(), qsizetype(caret));
    QTRY_COMPARE(screenReader->lastCaretMove().offset, caret);
    // Told, the reader reads the text as it is now.
    const ScreenReader::Event told = screenReader->heard().constLast();
    QCOMPARE(screenReader->text(told), view->toPlainText());
    QCOMPARE(screenReader->caretOffset(told), caret);
}

// QTEST_MAIN sets up a QApplication here, which widgets and the clipboard need. Because the test
// class is defined in a source file and not a header, its moc output has to be included after it,
// or the Q_OBJECT parts would not be defined at link time.
QTEST_MAIN(TestLogViewInput)
#include "test_logviewinput.moc"
