/*
 * Turns keys and mouse events into a caret and an anchor, two positions in the text with the
 * selection between them. A key is matched to a motion, target() works out where it leads, and
 * place() and select() store the result, repaint and inform screen readers. Where the rows a
 * motion needs are not laid out yet, target() has no answer; the move then waits in a queue that
 * playWaiting() works off in order. The mouse skips the queue and empties it on a press: the press
 * picks a character, word or line, and dragging grows the selection by that unit.
 */
#include "loginput.h"

#include "logview.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

LogInput::LogInput(LogView &view, const LogText &text)
    : view(view)
    , text(text)
{ }

void LogInput::cleared()
{
    waiting.clear();
    anchor = caret = 0;
    followEnd = true;
    preferredX = -1;
    mouseSelecting = false;
}

// Both ends must stand at `base`. With base 100 and a text now 150 long, a bare caret at 100 goes
// to 150, while a selection from 40 to 100 stays as it is.
void LogInput::appended(qsizetype base)
{
    // A caret left at the end stays there; a selection keeps what it selected.
    if (anchor == base && caret == base)
        anchor = caret = text.size();
}

// An end exactly at `position` moves too, so it stays in front of the same character: 50
// characters put in at 100 take an end at 100 to 150 and leave one at 99 alone.
void LogInput::inserted(qsizetype position, qsizetype characters)
{
    for (qsizetype *end : { &anchor, &caret })
        if (*end >= position)
            *end += characters;
}

// The ends come out in text order whichever way the selection was made: anchor 9 and caret 4 give
// 4 and 9. Without a selection the two outputs are left untouched.
bool LogInput::selection(qsizetype *from, qsizetype *to) const
{
    if (anchor == caret)
        return false;
    *from = std::min(anchor, caret);
    *to = std::max(anchor, caret);
    return true;
}

void LogInput::selectAll()
{
    // As in any text view, the caret goes to the end and the view stays where it is.
    waiting.clear();
    // select() leaves followEnd alone, unlike place(), so it is set here for a caret that goes to
    // the end.
    followEnd = true;
    select(0, text.size());
    view.offerSelection();
}

// Takes positions out of range and pulls them into the text, whose size is itself a valid place
// for the caret. The anchor may lie after the caret. Waiting moves are dropped, or they would
// later shift the selection set here.
void LogInput::setSelection(qsizetype newAnchor, qsizetype newCaret)
{
    newAnchor = std::clamp<qsizetype>(newAnchor, 0, text.size());
    newCaret = std::clamp<qsizetype>(newCaret, 0, text.size());
    waiting.clear();
    preferredX = -1;
    place(newAnchor, newCaret);
}

void LogInput::select(qsizetype newAnchor, qsizetype newCaret)
{
    // These three compare old with new, so they must be worked out before the members are
    // overwritten.
    const bool hadSelection = anchor != caret;
    const bool selectionMoved = newAnchor != anchor || newCaret != caret;
    const bool caretMoved = newCaret != caret;
    anchor = newAnchor;
    caret = newCaret;
    view.viewport()->update();
    // Screen readers follow the caret and read out what became selected.
    if (selectionMoved && (hadSelection || anchor != caret)) {
        // A selection that collapses is reported too, as an empty range: from 3 to 8, then both at
        // 8, sends 8 to 8. A bare caret that moves sends the cursor event alone.
        QAccessibleTextSelectionEvent event(&view,
            LogView::accessibleOffset(std::min(anchor, caret)),
            LogView::accessibleOffset(std::max(anchor, caret)));
        QAccessible::updateAccessibility(&event);
    }
    if (caretMoved) {
        QAccessibleTextCursorEvent event(&view, LogView::accessibleOffset(caret));
        QAccessible::updateAccessibility(&event);
    }
}

void LogInput::place(qsizetype newAnchor, qsizetype newCaret)
{
    caretPlaced = true;
    // Worked out anew at each placing, so moving the caret off the end stops the following and
    // moving it back resumes it.
    followEnd = newCaret == text.size();
    select(newAnchor, newCaret);
}

void LogInput::moveCaret(qsizetype position, bool extend)
{
    place(extend ? anchor : position, position);
}

qreal LogInput::caretX() const
{
    const qsizetype line = text.lineOf(caret);
    const int column = int(caret - text.lineStart(line));
    const auto layout = view.layoutLine(line);
    const LineRows::Row row = layout->lineForTextPosition(column);
    return row.isValid() ? row.cursorToX(column) : 0;
}

// Walks row by row from the row that holds `from`, down for positive `rows` and up for negative,
// crossing from line to line. Gives no value when the way up enters a line that is not completely
// laid out.
std::optional<qsizetype> LogInput::rowsAway(qsizetype from, int rows) const
{
    qsizetype line = text.lineOf(from);
    auto layout = view.layoutLine(line);
    const int column = int(from - text.lineStart(line));
    LineRows::Row row = layout->lineForTextPosition(column);
    int index = row.isValid() ? row.lineNumber() : 0;
    // A negative preferredX means no column is being kept, so the aim is the x of `from` itself.
    const qreal x = preferredX >= 0 ? preferredX : (row.isValid() ? row.cursorToX(column) : 0);
    for (int step = 0; step < std::abs(rows); ++step) {
        if (rows > 0 && layout->lineAt(index + 1).isValid()) {
            ++index;
        } else if (rows > 0) {
            // Down from the last row goes to the end, as in any text view.
            if (line + 1 >= text.lineCount())
                return text.size();
            layout = view.layoutLine(++line);
            index = 0;
        } else if (index > 0) {
            --index;
        } else {
            if (line == 0)
                return 0;
            layout = view.layoutLine(--line);
            // Going up enters a line at its last row, which is known only once the whole line is
            // laid out. Calling lineCount() here would lay out all of a huge line at once, so the
            // move waits instead.
            if (!layout->isComplete())
                return std::nullopt;
            index = std::max(0, layout->lineCount() - 1);
        }
    }
    row = layout->lineAt(index);
    return text.lineStart(line) + (row.isValid() ? row.xToCursor(x) : 0);
}

// Only works out where a motion leads; nothing moves here. The two ends of the text need no rows,
// so they are answered before the check that can make a move wait.
std::optional<qsizetype> LogInput::target(Motion motion) const
{
    if (motion == Motion::StartOfText)
        return 0;
    if (motion == Motion::EndOfText)
        return text.size();
    // Every other move starts from the caret's row.
    if (!view.rowsReach(caret))
        return std::nullopt;
    const qsizetype line = text.lineOf(caret);
    const qsizetype start = text.lineStart(line);
    // Layouts count columns from the line's start. For a line starting at 200 and a caret at 205
    // the step gets 5, and its answer 6 becomes 206.
    const auto inLine = [&](auto step) {
        auto layout = view.layoutLine(line);
        return start + step(*layout, int(caret - start));
    };
    const auto row
        = [&](const LineRows &layout, int column) { return layout.lineForTextPosition(column); };
    // Whole rows that fit between the margins: 410 pixels at a spacing of 20 make 20. At least
    // one, or a page key would not leave its row in a very low window.
    const int page = std::max(1,
        int((view.viewport()->height() - 2 * LogView::Margin)
            / QFontMetricsF(view.font()).lineSpacing()));
    switch (motion) {
    case Motion::NextCharacter:
        // The layout knows only its own line, so the step over the line feed is made here. The
        // last line has none after it, and there the caret stays at the text's size.
        if (caret == text.lineEnd(line))
            return std::min(caret + 1, text.size());
        return inLine([](const LineRows &l, int c) { return l.nextCursorPosition(c); });
    case Motion::PreviousCharacter:
        if (caret == start)
            return std::max<qsizetype>(caret - 1, 0);
        return inLine([](const LineRows &l, int c) { return l.previousCursorPosition(c); });
    case Motion::NextWord:
        if (caret == text.lineEnd(line))
            return std::min(caret + 1, text.size());
        return inLine([](const LineRows &l, int c) {
            return l.nextCursorPosition(c, QTextLayout::SkipWords);
        });
    case Motion::PreviousWord:
        if (caret == start)
            return std::max<qsizetype>(caret - 1, 0);
        return inLine([](const LineRows &l, int c) {
            return l.previousCursorPosition(c, QTextLayout::SkipWords);
        });
    case Motion::NextRow:
        return rowsAway(caret, 1);
    case Motion::PreviousRow:
        return rowsAway(caret, -1);
    case Motion::NextPage:
        return rowsAway(caret, page);
    case Motion::PreviousPage:
        return rowsAway(caret, -page);
    case Motion::StartOfRow:
        return inLine([&](const LineRows &l, int c) {
            const LineRows::Row r = row(l, c);
            return r.isValid() ? r.textStart() : 0;
        });
    case Motion::EndOfRow:
        return inLine([&](const LineRows &l, int c) {
            const LineRows::Row r = row(l, c);
            if (!r.isValid())
                return c;
            // A row wrapped at a space ends before it, as in Qt's text views; a row wrapped
            // inside a word, and the last row, end where the next row starts.
            const int end = r.textStart() + r.textLength();
            // A row of "hello " starting at column 0 ends at 6, but column 6 already belongs to
            // the next row, so the answer is 5. The length check keeps end - 1 inside the row.
            const bool wrappedAtSpace = l.lineAt(r.lineNumber() + 1).isValid() && r.textLength() > 0
                && l.text().at(end - 1).isSpace();
            return wrappedAtSpace ? end - 1 : end;
        });
    case Motion::StartOfText:
    case Motion::EndOfText:
        break;
    }
    return caret;
}

LogInput::Range LogInput::wordAt(qsizetype position) const
{
    const qsizetype start = text.lineStart(text.lineOf(position));
    const qsizetype length = text.lineEnd(text.lineOf(position)) - start;
    // The finder sees this line alone, so a word never reaches across a line feed.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.text().constData() + start,
        int(std::min<qsizetype>(length, INT_MAX)));
    finder.setPosition(int(position - start));
    // At the end of a word, the word is the one before.
    if (finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
        && !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        // Read before toPreviousBoundary(), which moves the finder. In "ab cd", position 5 gives 3
        // to 5.
        const qsizetype to = finder.position();
        return { start + std::max<qsizetype>(finder.toPreviousBoundary(), 0), start + to };
    }
    // In "ab cd", position 4 is inside a word: the boundary before it is 3 and the one after is 5.
    // The finder answers -1 when there is no further boundary, hence the fallbacks to the line's
    // start and end.
    const qsizetype from = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    finder.setPosition(int(std::max<qsizetype>(from, 0)));
    const qsizetype to = finder.toNextBoundary();
    return { start + std::max<qsizetype>(from, 0), start + (to < 0 ? length : to) };
}

LogInput::Range LogInput::lineAt(qsizetype position) const
{
    // A whole line, with its line feed, as a triple click takes it in any text view.
    const qsizetype line = text.lineOf(position);
    return { text.lineStart(line), std::min(text.lineEnd(line) + 1, text.size()) };
}

LogInput::Range LogInput::unitAt(Unit unitKind, qsizetype position) const
{
    switch (unitKind) {
    case Unit::Word:
        return wordAt(position);
    case Unit::Line:
        return lineAt(position);
    case Unit::Character:
        break;
    }
    // A character unit is an empty range, so a drag reaches just to the position under the mouse.
    return { position, position };
}

bool LogInput::keyPress(QKeyEvent *event)
{
    // The platform's keys for each move; with the selecting one the selection grows.
    struct Binding
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Motion motion;
    };
    static constexpr Binding bindings[] = {
        { QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Motion::NextCharacter },
        { QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
            Motion::PreviousCharacter },
        { QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Motion::NextWord },
        { QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
            Motion::PreviousWord },
        { QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Motion::NextRow },
        { QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Motion::PreviousRow },
        { QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Motion::NextPage },
        { QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
            Motion::PreviousPage },
        { QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Motion::StartOfRow },
        { QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Motion::EndOfRow },
        { QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
            Motion::StartOfText },
        { QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Motion::EndOfText },
    };
    if (event->matches(QKeySequence::Copy)) {
        view.copy();
        event->accept();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return true;
    }
    for (const Binding &binding : bindings) {
        const bool extend = event->matches(binding.select);
        if (!extend && !event->matches(binding.move))
            continue;
        const Move move { binding.motion, extend };
        // While moves wait, a new one queues behind them even if it could be played now, since it
        // has to start from where they leave the caret.
        if (!waiting.empty() || !play(move)) {
            waiting.push_back(move);
            view.continueLayout();
        }
        event->accept();
        return true;
    }
    return false;
}

// A move leaves the queue only once it is played, so one that still lacks its rows keeps its place
// and holds back those after it.
void LogInput::playWaiting()
{
    while (!waiting.empty() && play(waiting.front()))
        waiting.pop_front();
}

bool LogInput::play(const Move &move)
{
    const bool vertical = move.motion == Motion::NextRow || move.motion == Motion::PreviousRow
        || move.motion == Motion::NextPage || move.motion == Motion::PreviousPage;
    // Set before target(), because rowsAway() aims at it.
    if (vertical && preferredX < 0 && view.rowsReach(caret))
        preferredX = caretX();
    const std::optional<qsizetype> found = target(move.motion);
    if (!found)
        return false;
    qsizetype to = *found;
    // An arrow without shift ends a selection at its side, as in any text view.
    qsizetype from = 0;
    qsizetype end = 0;
    // With 4 to 9 selected, the right arrow goes to 9 and the left one to 4, wherever the caret
    // stood.
    if (!move.extend && selection(&from, &end) && move.motion == Motion::NextCharacter)
        to = end;
    else if (!move.extend && selection(&from, &end) && move.motion == Motion::PreviousCharacter)
        to = from;
    // Vertical moves keep aiming at the column where the first of them started.
    const qreal x = vertical ? preferredX : -1;
    moveCaret(to, move.extend);
    // Going down from x 120 over a short row ending at 40, the next long row is entered at 120
    // again. Any other motion stores -1 and so forgets the column.
    preferredX = x;
    view.ensureVisible(caret);
    if (move.extend)
        view.offerSelection();
    return true;
}

bool LogInput::mousePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint point = event->position().toPoint();
    const qsizetype position = view.positionAt(point);
    // Where the mouse puts the caret, keys pressed before it no longer move it.
    waiting.clear();
    preferredX = -1;
    mouseSelecting = true;
    // Qt has no event for a triple click: its third press arrives as an ordinary one. It counts as
    // such when it comes soon after the double click and close to it.
    const bool tripleClick = sinceDoubleClick.isValid()
        && sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - doubleClickPoint).manhattanLength()
            < QGuiApplication::styleHints()->startDragDistance();
    // Forgotten at each left press, so a fourth quick click starts over as a single one.
    sinceDoubleClick.invalidate();
    if (tripleClick) {
        unit = Unit::Line;
        picked = lineAt(position);
        place(picked.from, picked.to);
    } else {
        unit = Unit::Character;
        moveCaret(position, event->modifiers() & Qt::ShiftModifier);
        // Read after moveCaret(): with Shift the anchor is the old one, and a drag that follows
        // keeps growing from there.
        picked = { anchor, anchor };
    }
    return true;
}

bool LogInput::mouseDoubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    doubleClickPoint = event->position().toPoint();
    sinceDoubleClick.start();
    mouseSelecting = true;
    unit = Unit::Word;
    picked = wordAt(view.positionAt(doubleClickPoint));
    place(picked.from, picked.to);
    return true;
}

bool LogInput::mouseMove(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !mouseSelecting)
        return false;
    dragTo(event->position().toPoint());
    return true;
}

void LogInput::dragTo(const QPoint &point)
{
    // Dragging past the top or the bottom scrolls a line at a time.
    QScrollBar *bar = view.verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (point.y() > view.viewport()->height())
        bar->setValue(bar->value() + 1);
    // Asked after the scrolling, so that it is the text now under the mouse that counts.
    const qsizetype position = view.positionAt(point);
    // With the word 10 to 15 picked, dragging onto a word 20 to 24 selects from anchor 10 to caret
    // 24; dragging back onto one at 3 to 6 puts the anchor at 15 and the caret at 3.
    const Range over = unitAt(unit, position);
    // The unit the press picked stays selected; the selection grows from its far side.
    if (position < picked.from)
        place(picked.to, over.from);
    else
        place(unit == Unit::Character ? anchor : picked.from, std::max(over.to, picked.to));
}

bool LogInput::mouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !mouseSelecting)
        return false;
    mouseSelecting = false;
    // Offered once the drag is over, not at each of its steps.
    view.offerSelection();
    return true;
}
