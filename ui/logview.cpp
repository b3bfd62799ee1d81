/*
 * Shows a long read-only text that can be scrolled, selected and copied, laying out just the lines
 * needed at the moment. The text is one string with a list of line-start offsets beside it;
 * appendText and insertText must keep the two in step, as positions throughout are indexes into
 * that string. The vertical scroll bar counts lines, not pixels, and its maximum is the value at
 * which the last lines fill the view. Painting, hit testing and caret geometry share
 * placeVisibleLines, so they agree on where a line stands. Key and mouse handlers turn input into
 * positions and hand them to place, which sets anchor and caret through select.
 */
#include "logview.h"

#include "logviewaccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The blank border around the text, as a text document draws it.
constexpr qreal Margin = 4;

// Adds where the lines after each line feed of `text` start, `text` standing at `base`.
void addLineStarts(QList<qsizetype> *starts, QStringView text, qsizetype base)
{
    // The start recorded is the character after the line feed, so a text ending in one gains an
    // empty last line: "a\nb\n" at base 10 adds 12 and 14.
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0;
         at = text.indexOf(QLatin1Char('\n'), at + 1))
        starts->append(base + at + 1);
}

// Accessibility events carry int offsets while positions are qsizetype; a position beyond INT_MAX
// is reported as INT_MAX instead of wrapping to a negative number.
int clampedOffset(qsizetype offset)
{
    return int(std::min<qsizetype>(offset, INT_MAX));
}

} // namespace

LogView::LogView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // Screen readers read the log through its own interface; Qt's generic one has no text.
    static const bool accessibleInstalled
        = (QAccessible::installFactory(&LogViewAccessible::factory), true);
    // The static exists for its initialiser, which runs once however many views are created.
    Q_UNUSED(accessibleInstalled);
    setFocusPolicy(Qt::StrongFocus);
    // Lines wrap to the viewport's width, so there is nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // The bar's values are line numbers, so one step is one line.
    verticalScrollBar()->setSingleStep(1);
    updateScrollRange();
}

LogView::~LogView() = default;

// Makes room up front so that growing to this size need not reallocate and copy the text. clear()
// drops the buffer, so a reservation has to come after it.
void LogView::reserve(qsizetype characters)
{
    text.reserve(characters);
}

void LogView::clear()
{
    text = QString();
    // Even an empty text has one line, starting at 0. lineOf relies on this first entry: without
    // it a valid position could yield line -1.
    lineStarts = { 0 };
    anchor = caret = 0;
    followEnd = true;
    preferredX = -1;
    mouseSelecting = false;
    updateScrollRange();
    viewport()->update();
}

void LogView::appendText(QStringView appended)
{
    // Taken before the text grows: the new line starts count from here, and a caret equal to it
    // was at the old end.
    const qsizetype base = text.size();
    text.append(appended);
    addLineStarts(&lineStarts, appended, base);
    // A caret left at the end stays there; a selection keeps what it selected.
    if (anchor == base && caret == base)
        anchor = caret = text.size();
    // The range has to be updated first, because scrollToEnd goes to whatever maximum the bar has
    // by then.
    updateScrollRange();
    // A log is read from its end: new lines come into view, unless the user moved the caret away
    // to read something else.
    if (followEnd)
        scrollToEnd();
    viewport()->update();
}

// Puts text in before the end without disturbing what the user sees or has selected. Where
// possible it skips the two costly parts, counting the fitting lines again and repainting; text at
// the end is passed to appendText.
void LogView::insertText(qsizetype position, QStringView inserted)
{
    if (position >= text.size())
        return appendText(inserted);
    // The scroll state and the line comparisons below must be taken before the text changes, since
    // line numbers and starts shift with it.
    const bool atEnd = isAtEnd();
    const int top = verticalScrollBar()->value();
    // The bar can stand at lineCount() itself, when not even the last line fits the view, so the
    // index is checked before lineStart is asked. Text put in exactly at the top line's start
    // counts as above it.
    const bool beforeTop = top < lineCount() && position <= lineStart(top);
    // Text put in above the lines that fill the view's bottom leaves their layout alone, and
    // text put in above every line in view changes nothing on screen.
    const qsizetype lastFitting = lineCount() - fittingLines;
    const bool aboveFitting
        = lastFitting > 0 && lastFitting < lineCount() && position < lineStart(lastFitting);
    // At the end, lines are placed from the bottom up, so a partly visible one may show above
    // those that fit, hence the -1. Elsewhere the bar's value is the first line shown.
    const qsizetype firstShown = atEnd ? std::max<qsizetype>(0, lastFitting - 1) : top;
    const bool aboveView = firstShown < lineCount() && position < lineStart(firstShown);

    // Lines that start after the position move down by the inserted text; a line starting right
    // at it now starts with the inserted text, its old start comes back through a line feed.
    const auto firstMoved = std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), position);
    // With starts 0, 4, 8 and "x\n" put in at 4, the first start past 4 is at index 2. The new
    // start is 6, the old 8 becomes 10, and the list ends as 0, 4, 6, 10.
    const qsizetype moved = firstMoved - lineStarts.cbegin();
    QList<qsizetype> added;
    addLineStarts(&added, inserted, position);
    // Grown at its end and the text after the position moved by hand: QString::insert would
    // move the whole text to make room at the front of its buffer, and a big log is then copied.
    const qsizetype moving = text.size() - position;
    text.resize(text.size() + inserted.size());
    // Fetched after the resize, which may have moved the buffer.
    QChar *data = text.data();
    // Source and target overlap unless the inserted text is at least as long as the tail, so this
    // has to be a memmove; its size is in bytes, not characters.
    std::memmove(data + position + inserted.size(), data + position, moving * sizeof(QChar));
    std::copy(inserted.cbegin(), inserted.cend(), data + position);
    // Old starts are shifted before the new ones go in, because the new ones already hold final
    // positions.
    for (qsizetype line = moved; line < lineStarts.size(); ++line)
        lineStarts[line] += inserted.size();
    // One gap is opened for all new starts and then filled, so the rest of the list moves once and
    // not once per line.
    lineStarts.insert(moved, added.size(), 0);
    std::copy(added.cbegin(), added.cend(), lineStarts.begin() + moved);
    // An end at or after the position stays with the character it stood before; one ahead of the
    // position keeps its index.
    for (qsizetype *end : { &anchor, &caret })
        if (*end >= position)
            *end += inserted.size();

    // Moving the bar leads to scrollContentsBy, which would repaint. When the change lies wholly
    // above the view the same lines stay on screen, so that repaint is held back.
    repaintOnScroll = !aboveView;
    // The lines that fit at the bottom were not touched, so fittingLines still holds and only the
    // line count in the range changes; no line is laid out here.
    if (aboveFitting)
        applyScrollRange();
    else
        updateScrollRange();
    if (atEnd)
        scrollToEnd();
    else if (beforeTop)
        verticalScrollBar()->setValue(int(std::min<qsizetype>(top + added.size(), INT_MAX)));
    // Switched back on only after the bar has been moved, as the scrolling above happens within
    // those calls.
    repaintOnScroll = true;
    if (!aboveView)
        viewport()->update();
}

void LogView::scrollToEnd()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Also true when the whole text fits, where value and maximum are both 0; bottomAnchored tells
// that case apart.
bool LogView::isAtEnd() const
{
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

// The line's box in viewport coordinates, rounded outwards to whole pixels, or a null rectangle
// when the line is not in view.
QRect LogView::lineRect(qsizetype line) const
{
    for (const PlacedLine &placed : placeVisibleLines()) {
        if (placed.line == line)
            return placed.layout->boundingRect().translated(placed.position).toAlignedRect();
    }
    return {};
}

// Gives the selection in text order, whichever way it was made, as a range whose end is exclusive.
// Without a selection the outputs are left untouched.
bool LogView::selection(qsizetype *from, qsizetype *to) const
{
    if (anchor == caret)
        return false;
    *from = std::min(anchor, caret);
    *to = std::max(anchor, caret);
    return true;
}

QString LogView::selectedText() const
{
    qsizetype from = 0;
    qsizetype to = 0;
    return selection(&from, &to) ? text.mid(from, to - from) : QString();
}

void LogView::selectAll()
{
    // As in any text view, the caret goes to the end and the view stays where it is.
    followEnd = true;
    // Goes through select and not place, so caretPlaced keeps its value: selecting everything does
    // not by itself make a caret appear.
    select(0, text.size());
    offerSelection();
}

void LogView::copy() const
{
    const QString selected = selectedText();
    // With nothing selected the clipboard keeps what it held.
    if (!selected.isEmpty())
        QApplication::clipboard()->setText(selected);
}

// Accepts out-of-range positions and pulls them into the text: for 100 characters, -5 and 400
// become 0 and 100. The remembered column is dropped, so the next vertical move starts from the
// new caret.
void LogView::setSelection(qsizetype newAnchor, qsizetype newCaret)
{
    newAnchor = std::clamp<qsizetype>(newAnchor, 0, text.size());
    newCaret = std::clamp<qsizetype>(newCaret, 0, text.size());
    preferredX = -1;
    place(newAnchor, newCaret);
}

void LogView::select(qsizetype newAnchor, qsizetype newCaret)
{
    // These compare with the old state, so they must be worked out before anchor and caret are
    // overwritten.
    const bool hadSelection = anchor != caret;
    const bool selectionMoved = newAnchor != anchor || newCaret != caret;
    const bool caretMoved = newCaret != caret;
    anchor = newAnchor;
    caret = newCaret;
    viewport()->update();
    // Screen readers follow the caret and read out what became selected.
    if (selectionMoved && (hadSelection || anchor != caret)) {
        QAccessibleTextSelectionEvent event(
            this, clampedOffset(std::min(anchor, caret)), clampedOffset(std::max(anchor, caret)));
        QAccessible::updateAccessibility(&event);
    }
    if (caretMoved) {
        QAccessibleTextCursorEvent event(this, clampedOffset(caret));
        QAccessible::updateAccessibility(&event);
    }
}

void LogView::place(qsizetype newAnchor, qsizetype newCaret)
{
    caretPlaced = true;
    // Putting the caret at the very end resumes following appended text, and putting it elsewhere
    // stops it.
    followEnd = newCaret == text.size();
    select(newAnchor, newCaret);
}

// Without extend the anchor goes along with the caret, which leaves an empty selection.
void LogView::moveCaret(qsizetype position, bool extend)
{
    place(extend ? anchor : position, position);
}

// Fills the separate selection clipboard on platforms that have one, such as X11. An empty
// selection leaves its earlier content in place.
void LogView::offerSelection() const
{
    QClipboard *clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection() && anchor != caret)
        clipboard->setText(selectedText(), QClipboard::Selection);
}

qsizetype LogView::lineEnd(qsizetype line) const
{
    return line + 1 < lineStarts.size() ? lineStarts.at(line + 1) - 1 : text.size();
}

qsizetype LogView::lineOf(qsizetype position) const
{
    return std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), position) - lineStarts.cbegin()
        - 1;
}

// Builds one line's wrapped rows afresh on each call, so callers should ask for as few lines as
// they can. Positions inside the layout count from the line's start, not the text's.
std::unique_ptr<QTextLayout> LogView::layoutLine(qsizetype line) const
{
    auto layout = std::make_unique<QTextLayout>(
        text.mid(lineStart(line), lineEnd(line) - lineStart(line)), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // At least one pixel, so that a viewport narrower than its margins still gives a usable width.
    const qreal width = std::max<qreal>(1, viewport()->width() - 2 * Margin);
    qreal height = 0;
    layout->beginLayout();
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, height));
        height += row.height();
    }
    layout->endLayout();
    return layout;
}

bool LogView::bottomAnchored() const
{
    // At the end the last line sits on the bottom edge, even when it is taller than the view.
    return verticalScrollBar()->maximum() > 0 && isAtEnd();
}

std::vector<LogView::PlacedLine> LogView::placeVisibleLines() const
{
    std::vector<PlacedLine> placed;
    const qreal height = viewport()->height();
    // Placing upwards from the bottom edge lets the first line begin above the viewport, where it
    // is cut off by the top edge.
    if (bottomAnchored()) {
        qreal bottom = height - Margin;
        for (qsizetype line = lineCount() - 1; line >= 0 && bottom > 0; --line) {
            auto layout = layoutLine(line);
            bottom -= layout->boundingRect().height();
            placed.push_back({ line, QPointF(Margin, bottom), std::move(layout) });
        }
        // Callers expect top-down order: ensureVisible takes front() as the first line shown,
        // positionAt takes back() as the last.
        std::reverse(placed.begin(), placed.end());
    } else {
        qreal top = Margin;
        for (qsizetype line = verticalScrollBar()->value(); line < lineCount() && top < height;
             ++line) {
            auto layout = layoutLine(line);
            // Read before the layout is moved into the list, which leaves this pointer null.
            const qreal lineHeight = layout->boundingRect().height();
            placed.push_back({ line, QPointF(Margin, top), std::move(layout) });
            top += lineHeight;
        }
    }
    return placed;
}

void LogView::updateScrollRange()
{
    // The scroll bar counts lines. Its maximum is the first of the lines that fit at the bottom,
    // so only those last lines are laid out, never the whole log.
    const qreal available = viewport()->height() - 2 * Margin;
    qreal used = 0;
    qsizetype fitting = 0;
    for (qsizetype line = lineCount() - 1; line >= 0; --line) {
        used += layoutLine(line)->boundingRect().height();
        if (used > available)
            break;
        ++fitting;
    }
    // With 1000 lines of which the last 20 fit, the maximum becomes 980. If the last line alone is
    // too tall this is 0 and the maximum equals the line count, a value only the bottom-anchored
    // placing can show.
    fittingLines = fitting;
    applyScrollRange();
}

// Kept apart from the counting so that insertText can take in a new line count without laying
// anything out. The page step stays at least 1 even when no line fits.
void LogView::applyScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(std::min<qsizetype>(lineCount() - fittingLines, INT_MAX)));
    bar->setPageStep(int(std::max<qsizetype>(1, std::min<qsizetype>(fittingLines, INT_MAX))));
}

// A one-pixel-wide box in viewport coordinates. It is null for a position outside the text or on a
// line not in view, and may lie partly outside the viewport when its line is cut off.
QRect LogView::cursorRect(qsizetype position) const
{
    if (position < 0 || position > text.size())
        return {};
    const qsizetype line = lineOf(position);
    for (const PlacedLine &placed : placeVisibleLines()) {
        if (placed.line != line)
            continue;
        const int column = int(position - lineStart(line));
        const QTextLine row = placed.layout->lineForTextPosition(column);
        if (!row.isValid())
            return {};
        const qreal x = row.cursorToX(column);
        return QRectF(placed.position + QPointF(x, row.y()), QSizeF(1, row.height()))
            .toAlignedRect();
    }
    return {};
}

void LogView::ensureVisible(qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype line = lineOf(position);
    const QRect shown = cursorRect(position);
    const QRect room = viewport()->rect();
    if (!shown.isEmpty() && room.contains(shown))
        return;
    QScrollBar *bar = verticalScrollBar();
    const std::vector<PlacedLine> placed = placeVisibleLines();
    // A line at or above the first one shown becomes the top line, which also uncovers a first
    // line that was partly cut off.
    if (placed.empty() || line <= placed.front().line) {
        bar->setValue(int(std::min<qsizetype>(line, INT_MAX)));
        return;
    }
    // Below the view: the line becomes the last that fits, up to the caret's row.
    auto layout = layoutLine(line);
    const QTextLine row = layout->lineForTextPosition(int(position - lineStart(line)));
    // Only the rows down to the caret's have to fit. If that row ends 40 pixels into its line, 200
    // are available and the lines above are 20 high, eight of them fit and the top becomes line -
    // 8.
    qreal used = row.isValid() ? row.y() + row.height() : layout->boundingRect().height();
    const qreal available = room.height() - 2 * Margin;
    qsizetype top = line;
    while (top > 0) {
        const qreal above = layoutLine(top - 1)->boundingRect().height();
        if (used + above > available)
            break;
        used += above;
        --top;
    }
    bar->setValue(int(std::min<qsizetype>(top, INT_MAX)));
}

qsizetype LogView::positionAt(const QPoint &point) const
{
    const std::vector<PlacedLine> placed = placeVisibleLines();
    if (placed.empty())
        return 0;
    for (const PlacedLine &candidate : placed) {
        const QRectF box = candidate.layout->boundingRect().translated(candidate.position);
        // A point below this line belongs to a later one; the last line takes whatever lies
        // beneath it.
        if (point.y() >= box.bottom() && &candidate != &placed.back())
            continue;
        if (point.y() < box.top())
            return lineStart(candidate.line);
        const QPointF local = QPointF(point) - candidate.position;
        for (int i = 0; i < candidate.layout->lineCount(); ++i) {
            const QTextLine row = candidate.layout->lineAt(i);
            // The last row accepts the points below it as well, so each point inside the line's
            // box finds a row.
            if (local.y() < row.y() + row.height() || i + 1 == candidate.layout->lineCount())
                return lineStart(candidate.line) + row.xToCursor(local.x());
        }
    }
    // Reached only when the last placed line has no rows.
    return lineEnd(placed.back().line);
}

// Measured from the text's left edge, without the margin. The line is laid out on its own, so this
// also works while the caret is scrolled out of view.
qreal LogView::caretX() const
{
    const qsizetype line = lineOf(caret);
    const int column = int(caret - lineStart(line));
    const auto layout = layoutLine(line);
    const QTextLine row = layout->lineForTextPosition(column);
    return row.isValid() ? row.cursorToX(column) : 0;
}

// Moves by wrapped rows, not text lines. Two rows down from the last row of a wrapped line lead to
// row 0 of the next line and then to its row 1, if it has one. A new layout is made only when a
// line is crossed.
qsizetype LogView::rowsAway(qsizetype from, int rows) const
{
    qsizetype line = lineOf(from);
    auto layout = layoutLine(line);
    const int column = int(from - lineStart(line));
    QTextLine row = layout->lineForTextPosition(column);
    int index = row.isValid() ? row.lineNumber() : 0;
    // A negative preferredX means that no column is remembered, and the starting position's own x
    // is used.
    const qreal x = preferredX >= 0 ? preferredX : (row.isValid() ? row.cursorToX(column) : 0);
    for (int step = 0; step < std::abs(rows); ++step) {
        if (rows > 0 && index + 1 < layout->lineCount()) {
            ++index;
        } else if (rows > 0) {
            // Down from the last row goes to the end, as in any text view.
            if (line + 1 >= lineCount())
                return text.size();
            layout = layoutLine(++line);
            index = 0;
        } else if (index > 0) {
            --index;
        } else {
            if (line == 0)
                return 0;
            layout = layoutLine(--line);
            index = std::max(0, layout->lineCount() - 1);
        }
    }
    row = layout->lineAt(index);
    return lineStart(line) + (row.isValid() ? row.xToCursor(x) : 0);
}

// Only computes where a move would lead; the caller moves the caret and decides about the
// selection.
qsizetype LogView::target(Motion motion) const
{
    const qsizetype line = lineOf(caret);
    const qsizetype start = lineStart(line);
    // Layout positions count from the line's start, so the caret is converted on the way in and
    // the result on the way out.
    const auto inLine = [&](auto step) {
        auto layout = layoutLine(line);
        return start + step(*layout, int(caret - start));
    };
    const auto row
        = [&](const QTextLayout &layout, int column) { return layout.lineForTextPosition(column); };
    // Rows of plain font height that fit: 308 pixels less the two margins at 15 per row give 20.
    // At least 1, so that a page key moves even in a tiny view.
    const int page = std::max(
        1, int((viewport()->height() - 2 * Margin) / QFontMetricsF(font()).lineSpacing()));
    switch (motion) {
    case Motion::NextCharacter:
        // The line feed is not part of the layout, so stepping over it is done here; at the end of
        // the text the caret stays put.
        if (caret == lineEnd(line))
            return std::min(caret + 1, text.size());
        return inLine([](QTextLayout &l, int c) { return l.nextCursorPosition(c); });
    case Motion::PreviousCharacter:
        if (caret == start)
            return std::max<qsizetype>(caret - 1, 0);
        return inLine([](QTextLayout &l, int c) { return l.previousCursorPosition(c); });
    case Motion::NextWord:
        if (caret == lineEnd(line))
            return std::min(caret + 1, text.size());
        return inLine(
            [](QTextLayout &l, int c) { return l.nextCursorPosition(c, QTextLayout::SkipWords); });
    case Motion::PreviousWord:
        if (caret == start)
            return std::max<qsizetype>(caret - 1, 0);
        return inLine([](QTextLayout &l, int c) {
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
        return inLine([&](QTextLayout &l, int c) {
            const QTextLine r = row(l, c);
            return r.isValid() ? r.textStart() : 0;
        });
    case Motion::EndOfRow:
        return inLine([&](QTextLayout &l, int c) {
            const QTextLine r = row(l, c);
            if (!r.isValid())
                return c;
            // A wrapped row ends before the space it broke at; the last row at the line's end.
            const int end = r.textStart() + r.textLength();
            // A wrapped row starting at 40 with 20 characters gives 59, since 60 is already the
            // next row's first position. The max() keeps an empty row from ending before its
            // start.
            return r.lineNumber() + 1 < l.lineCount() ? std::max(r.textStart(), end - 1) : end;
        });
    case Motion::StartOfText:
        return 0;
    case Motion::EndOfText:
        return text.size();
    }
    return caret;
}

LogView::Range LogView::wordAt(qsizetype position) const
{
    const qsizetype start = lineStart(lineOf(position));
    const qsizetype length = lineEnd(lineOf(position)) - start;
    // The finder gets this line only and reads it in place, so a word never reaches across a line
    // feed.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.constData() + start,
        int(std::min<qsizetype>(length, INT_MAX)));
    finder.setPosition(int(position - start));
    // At the end of a word, the word is the one before.
    if (finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
        && !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        // Saved first, because toPreviousBoundary moves the finder. In "foo bar" position 7 gives
        // the range 4 to 7.
        const qsizetype to = finder.position();
        return { start + std::max<qsizetype>(finder.toPreviousBoundary(), 0), start + to };
    }
    const qsizetype from = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    finder.setPosition(int(std::max<qsizetype>(from, 0)));
    // From inside a word the finder steps back to its start and then on to its end: position 5 in
    // "foo bar" gives 4 to 7. A negative result means no further boundary, and the line's end is
    // used.
    const qsizetype to = finder.toNextBoundary();
    return { start + std::max<qsizetype>(from, 0), start + (to < 0 ? length : to) };
}

LogView::Range LogView::lineAt(qsizetype position) const
{
    // A whole line, with its line feed, as a triple click takes it in any text view.
    const qsizetype line = lineOf(position);
    // In "abc\ndef" position 1 gives 0 to 4; position 5 gives 4 to 7, as the last line has no line
    // feed to include.
    return { lineStart(line), std::min(lineEnd(line) + 1, text.size()) };
}

LogView::Range LogView::unitAt(Unit unitKind, qsizetype position) const
{
    switch (unitKind) {
    case Unit::Word:
        return wordAt(position);
    case Unit::Line:
        return lineAt(position);
    case Unit::Character:
        break;
    }
    // A single character picks an empty range, so dragging by characters follows the pointer's
    // exact position.
    return { position, position };
}

void LogView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype from = std::min(anchor, caret);
    const qsizetype to = std::max(anchor, caret);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const bool drawCaret = caretPlaced && hasFocus();
    for (const PlacedLine &placed : placeVisibleLines()) {
        QList<QTextLayout::FormatRange> selections;
        // The selection is cut to this line and made relative to it: 5 to 20 on a line spanning 10
        // to 16 highlights six characters from column 0.
        const qsizetype start = std::max(from, lineStart(placed.line));
        const qsizetype end = std::min(to, lineEnd(placed.line));
        if (start < end)
            selections.append({ int(start - lineStart(placed.line)), int(end - start), selected });
        placed.layout->draw(&painter, placed.position, selections);
        // The line's end counts too, so a caret before the line feed is drawn. The next line
        // starts one position later, so no two lines both draw it.
        if (drawCaret && caret >= lineStart(placed.line) && caret <= lineEnd(placed.line))
            placed.layout->drawCursor(
                &painter, placed.position, int(caret - lineStart(placed.line)));
    }
}

void LogView::resizeEvent(QResizeEvent *event)
{
    // Asked before the new width rewraps the lines and changes the range, after which the old
    // value may no longer be the maximum.
    const bool atEnd = isAtEnd();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    if (atEnd)
        scrollToEnd();
}

void LogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Row heights and wrapping depend on the font, so the fitting lines are counted again;
        // whether the view was at the end has to be asked while the old range stands.
        const bool atEnd = isAtEnd();
        updateScrollRange();
        if (atEnd)
            scrollToEnd();
        viewport()->update();
    }
}

void LogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret is drawn only while the view has focus, so gaining focus needs a repaint, and so
    // does losing it.
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent *event)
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
        copy();
        return event->accept();
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return event->accept();
    }
    for (const Binding &binding : bindings) {
        const bool extend = event->matches(binding.select);
        if (!extend && !event->matches(binding.move))
            continue;
        const bool vertical = binding.motion == Motion::NextRow
            || binding.motion == Motion::PreviousRow || binding.motion == Motion::NextPage
            || binding.motion == Motion::PreviousPage;
        // Remembered before target() runs, since rowsAway aims at this column.
        if (vertical && preferredX < 0)
            preferredX = caretX();
        qsizetype to = target(binding.motion);
        // An arrow without shift ends a selection at its side, as in any text view.
        qsizetype from = 0;
        qsizetype end = 0;
        // With 10 to 20 selected, the right arrow goes to 20 and the left arrow to 10, whichever
        // end the caret is on; the position computed above is discarded.
        if (!extend && selection(&from, &end) && binding.motion == Motion::NextCharacter)
            to = end;
        else if (!extend && selection(&from, &end) && binding.motion == Motion::PreviousCharacter)
            to = from;
        // Vertical moves keep aiming at the column where the first of them started.
        const qreal x = vertical ? preferredX : -1;
        moveCaret(to, extend);
        // A move that is not vertical stores -1 here, so the next vertical one picks its column
        // afresh.
        preferredX = x;
        ensureVisible(caret);
        if (extend)
            offerSelection();
        return event->accept();
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void LogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    const qsizetype position = positionAt(point);
    preferredX = -1;
    mouseSelecting = true;
    // A third press arrives as an ordinary press, so it is recognised by coming soon after the
    // double click and close to it.
    const bool tripleClick = sinceDoubleClick.isValid()
        && sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - doubleClickPoint).manhattanLength()
            < QGuiApplication::styleHints()->startDragDistance();
    // Forgotten at once, so a fourth press starts over as a single click.
    sinceDoubleClick.invalidate();
    if (tripleClick) {
        unit = Unit::Line;
        picked = lineAt(position);
        place(picked.from, picked.to);
    } else {
        unit = Unit::Character;
        moveCaret(position, event->modifiers() & Qt::ShiftModifier);
        // With Shift held the anchor is the old one, so a drag that follows keeps extending from
        // there.
        picked = { anchor, anchor };
    }
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    doubleClickPoint = event->position().toPoint();
    sinceDoubleClick.start();
    mouseSelecting = true;
    unit = Unit::Word;
    picked = wordAt(positionAt(doubleClickPoint));
    place(picked.from, picked.to);
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !mouseSelecting)
        return QAbstractScrollArea::mouseMoveEvent(event);
    dragTo(event->position().toPoint());
}

void LogView::dragTo(const QPoint &point)
{
    // Dragging past the top or the bottom scrolls a line at a time.
    QScrollBar *bar = verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (point.y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    // Looked up after the scrolling above, so the position belongs to the lines now under the
    // pointer.
    const qsizetype position = positionAt(point);
    // With the word 10 to 14 picked, dragging onto a word at 20 to 25 selects from 10 to 25;
    // dragging back onto one at 3 to 6 puts the anchor at 14 and the caret at 3.
    const Range over = unitAt(unit, position);
    // The unit the press picked stays selected; the selection grows from its far side.
    if (position < picked.from)
        place(picked.to, over.from);
    else
        place(unit == Unit::Character ? anchor : picked.from, std::max(over.to, picked.to));
}

void LogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !mouseSelecting)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    mouseSelecting = false;
    // Offered once the drag is over, not on each move, so a large selection is copied out a single
    // time.
    offerSelection();
}

void LogView::contextMenuEvent(QContextMenuEvent *event)
{
    // The entries and texts of Qt's own menu for read-only text, from the same catalogue entries.
    auto *menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The key after the tab is only text shown in the entry; keyPressEvent is what reacts to the
    // keys.
    const auto entry = [](const char *source, QKeySequence::StandardKey key) {
        return QCoreApplication::translate("QWidgetTextControl", source) + QLatin1Char('\t')
            + QKeySequence(key).toString(QKeySequence::NativeText);
    };
    QAction *copyAction = menu->addAction(
        entry(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Copy"), QKeySequence::Copy), this,
        &LogView::copy);
    copyAction->setObjectName(QStringLiteral("edit-copy"));
    copyAction->setEnabled(anchor != caret);
    menu->addSeparator();
    QAction *selectAllAction = menu->addAction(
        entry(QT_TRANSLATE_NOOP("QWidgetTextControl", "Select All"), QKeySequence::SelectAll), this,
        &LogView::selectAll);
    selectAllAction->setObjectName(QStringLiteral("select-all"));
    selectAllAction->setEnabled(!text.isEmpty());
    menu->popup(event->globalPos());
    event->accept();
}

// The pixel distances are ignored because the bar moves by lines of differing heights; the
// viewport is painted anew instead of being shifted.
void LogView::scrollContentsBy(int, int)
{
    if (repaintOnScroll)
        viewport()->update();
}
