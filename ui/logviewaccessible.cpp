/*
 * Presents a log view to assistive technology as one read-only, multi-line text. Qt gets the
 * object from the factory and asks it for its text interface, whose queries read the view's own
 * string and selection each time, so no copy has to be kept in step. Offsets count characters from
 * the start of the whole log.
 */
#include "logviewaccessible.h"

#include "logview.h"

#include <limits>

namespace {

// Qt's text interface counts in int while the log counts in qsizetype: a log of 3,000,000,000
// characters is reported as 2,147,483,647 long instead of wrapping to a negative number.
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
    // The cast comes before the conversion to void *, since the text interface is a second base
    // and may lie at another address than this object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The role given in the constructor is editable text, so this flag is what tells a reader that
    // typing has no effect.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void LogViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    qsizetype start = 0;
    qsizetype end = 0;
    // There is at most one selection, so any index but 0 yields the empty range 0 to 0.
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

// The log is read, never edited, and its selection is the user's: a screen reader moves through
// the text by offsets and needs no caret or selection of its own.
void LogViewAccessible::addSelection(int, int) { }
void LogViewAccessible::removeSelection(int) { }
void LogViewAccessible::setSelection(int, int, int) { }
void LogViewAccessible::setCursorPosition(int) { }
void LogViewAccessible::scrollToSubstring(int, int) { }

int LogViewAccessible::cursorPosition() const
{
    return characterCount();
}

QString LogViewAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return view()->toPlainText();
    return QAccessibleWidget::text(t);
}

QString LogViewAccessible::text(int startOffset, int endOffset) const
{
    const QString &all = view()->toPlainText();
    // Out-of-range offsets are pulled in: with 10 characters, 8 to 50 reads 8 to 10. The end is
    // bounded below by the start, so 7 to 3 gives an empty string.
    const qsizetype start = qBound(qsizetype(0), qsizetype(startOffset), all.size());
    const qsizetype end = qBound(start, qsizetype(endOffset), all.size());
    return all.mid(start, end - start);
}

int LogViewAccessible::characterCount() const
{
    return clampedOffset(view()->toPlainText().size());
}

QRect LogViewAccessible::characterRect(int) const
{
    return QRect();
}

int LogViewAccessible::offsetAtPoint(const QPoint &) const
{
    return -1;
}

QString LogViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}
