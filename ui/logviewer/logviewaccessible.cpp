/*
 * Answers a screen reader's questions about a log view and carries out its requests to select,
 * move the caret or scroll. It keeps no text or selection of its own: calls go through view() to
 * the LogView, so answers follow the view's present state. Qt reaches it in two steps, first
 * factory() to make the object, then interface_cast() to find its text interface. Offsets are
 * character positions in the log, and points are converted between screen and viewport
 * coordinates.
 */
#include "logviewaccessible.h"

#include "logview.h"

#include <limits>

namespace {

// Qt's accessibility calls take int offsets while the log counts in qsizetype. Position
// 3,000,000,000 is reported as 2,147,483,647 rather than wrapping to a negative number.
int clampedOffset(qsizetype offset)
{
    return int(qMin<qsizetype>(offset, std::numeric_limits<int>::max()));
}

} // namespace

LogViewAccessible::LogViewAccessible(LogView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{ }

QAccessibleInterface *LogViewAccessible::factory(const QString &className, QObject *object)
{
    // Returning null for another class leaves Qt free to ask its other factories.
    if (className == QLatin1String("LogView"))
        if (auto *view = qobject_cast<LogView *>(object))
            return new LogViewAccessible(view);
    return nullptr;
}

LogView *LogViewAccessible::view() const
{
    // The cast holds because the constructor accepts nothing but a LogView.
    return static_cast<LogView *>(widget());
}

void *LogViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the text interface must come before the conversion to void *: with two base
    // classes, that part of the object has its own address, and Qt casts the pointer straight back
    // to it.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void LogViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    qsizetype start = 0;
    qsizetype end = 0;
    // Index 0 is the one selection there can be; another index, or nothing selected, gives the
    // empty range 0 to 0.
    if (selectionIndex != 0 || !view()->selection(&start, &end))
        start = end = 0;
    *startOffset = clampedOffset(start);
    *endOffset = clampedOffset(end);
}

int LogViewAccessible::selectionCount() const
{
    qsizetype start = 0;
    qsizetype end = 0;
    return view()->selection(&start, &end) ? 1 : 0;
}

// The log is read, never edited: a screen reader may move the caret and select, nothing more.
void LogViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LogViewAccessible::removeSelection(int selectionIndex)
{
    // Collapsing the selection onto the caret clears it without moving the caret.
    if (selectionIndex == 0)
        view()->setSelection(view()->cursorPosition(), view()->cursorPosition());
}

void LogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // The start becomes the anchor and the end becomes the caret, so later extension grows from
    // the end offset.
    if (selectionIndex == 0)
        view()->setSelection(startOffset, endOffset);
}

void LogViewAccessible::setCursorPosition(int position)
{
    view()->setSelection(position, position);
}

void LogViewAccessible::scrollToSubstring(int startIndex, int)
{
    view()->ensureVisible(startIndex);
}

int LogViewAccessible::cursorPosition() const
{
    return clampedOffset(view()->cursorPosition());
}

QString LogViewAccessible::text(QAccessible::Text t) const
{
    // The value of the widget is the whole log; the name and other texts come from the base class.
    if (t == QAccessible::Value)
        return view()->toPlainText();
    return QAccessibleWidget::text(t);
}

QString LogViewAccessible::text(int startOffset, int endOffset) const
{
    const QString &all = view()->toPlainText();
    // Out-of-range offsets are pulled into the text, and the end never falls before the start.
    // With 10 characters, 8 to 20 gives the last two, and 5 to 3 gives an empty string.
    const qsizetype start = qBound(qsizetype(0), qsizetype(startOffset), all.size());
    const qsizetype end = qBound(start, qsizetype(endOffset), all.size());
    return all.mid(start, end - start);
}

int LogViewAccessible::characterCount() const
{
    return clampedOffset(view()->toPlainText().size());
}

QRect LogViewAccessible::characterRect(int offset) const
{
    const QRect caret = view()->cursorRect(offset);
    if (caret.isEmpty())
        return {};
    // A character spans from its caret place to the next one on its row: a tab as wide as it
    // is drawn, an emoji or a letter with its accents as one.
    const QString &all = view()->toPlainText();
    // A line feed and the end of the text have no glyph to measure, so they keep a width of one
    // pixel.
    int width = 1;
    if (offset < all.size() && all.at(offset) != QLatin1Char('\n')) {
        const QRect next = view()->cursorRect(view()->nextCursorPosition(offset));
        // The next caret place may be on the following row, or to the left in right-to-left text;
        // the distance would then be meaningless, so the font's advance stands in.
        width = next.top() == caret.top() && next.left() > caret.left()
            ? next.left() - caret.left()
            : view()->fontMetrics().horizontalAdvance(all.at(offset));
    }
    return QRect(view()->viewport()->mapToGlobal(caret.topLeft()), QSize(width, caret.height()));
}

int LogViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    // A point outside the viewport is over no character, which is reported as -1.
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return clampedOffset(view()->positionAt(local));
}

QString LogViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}
