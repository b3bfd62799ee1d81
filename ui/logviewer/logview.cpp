#include "logview.h"

#include "logviewaccessible.h"
#include "selectionmimedata.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

// How long a huge line is laid out before the window reacts again.
constexpr std::chrono::milliseconds LayoutStep(10);

} // namespace

LogView::LogView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // Screen readers read the log through its own interface; Qt's generic one has no text.
    static const bool accessibleInstalled
        = (QAccessible::installFactory(&LogViewAccessible::factory), true);
    Q_UNUSED(accessibleInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    layoutSteps.setSingleShot(true);
    layoutSteps.setInterval(0);
    connect(&layoutSteps, &QTimer::timeout, this, &LogView::layOutMore);
    // Where the user takes the bar, the view no longer goes where earlier input asked.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        pendingVisible.reset();
        pendingRows = 0;
    });
    updateScrollRange();
}

LogView::~LogView()
{
    keepOfferedSelection();
}

void LogView::reserve(qsizetype characters)
{
    log.reserve(characters);
}

void LogView::clear()
{
    keepOfferedSelection();
    const QString removed = log.text();
    const qsizetype oldAnchor = input.anchorPosition();
    const qsizetype oldCaret = input.cursorPosition();
    log.clear();
    rows.invalidate();
    steps.clear();
    topLine = 0;
    topRow = 0;
    pendingVisible.reset();
    pendingRows = 0;
    input.cleared();
    updateScrollRange();
    viewport()->update();
    if (!removed.isEmpty() && QAccessible::isActive()) {
        QAccessibleTextRemoveEvent event(this, 0, removed);
        QAccessible::updateAccessibility(&event);
    }
    announceMoves(oldAnchor, oldCaret);
}

void LogView::appendText(QStringView appended)
{
    const qsizetype base = log.size();
    const qsizetype oldAnchor = input.anchorPosition();
    const qsizetype oldCaret = input.cursorPosition();
    const qsizetype lastLine = lineCount() - 1;
    log.append(appended);
    steps.linesChanged(lastLine, lineCount() - 1 - lastLine);
    rows.recount(lastLine);
    input.appended(base);
    updateScrollRange();
    // A log is read from its end: new lines come into view, unless the user moved the caret away
    // to read something else.
    if (input.followsEnd())
        scrollToEnd();
    viewport()->update();
    if (!appended.isEmpty() && QAccessible::isActive()) {
        QAccessibleTextInsertEvent event(this, accessibleOffset(base), appended.toString());
        QAccessible::updateAccessibility(&event);
    }
    announceMoves(oldAnchor, oldCaret);
}

void LogView::insertText(qsizetype position, QStringView inserted)
{
    if (position >= log.size())
        return appendText(inserted);
    const bool atEnd = isAtEnd();
    const qsizetype top = topLine;
    const bool beforeTop = top < lineCount() && position <= lineStart(top);
    // Text put in above the lines that fill the view's bottom leaves their layout alone, and
    // text put in above every line in view changes nothing on screen.
    const qsizetype lastFitting = lineCount() - fittingLines;
    const bool aboveFitting
        = lastFitting > 0 && lastFitting < lineCount() && position < lineStart(lastFitting);
    const qsizetype firstShown = atEnd ? std::max<qsizetype>(0, lastFitting - 1) : top;
    const bool aboveView = firstShown < lineCount() && position < lineStart(firstShown);

    keepOfferedSelection();
    const qsizetype oldAnchor = input.anchorPosition();
    const qsizetype oldCaret = input.cursorPosition();
    const qsizetype addedLines = log.insert(position, inserted);
    rows.inserted(position, inserted.size(), addedLines);
    steps.linesChanged(lineOf(position), addedLines);
    rows.recount(lineOf(position));
    input.inserted(position, inserted.size());
    if (pendingVisible && *pendingVisible >= position)
        *pendingVisible += inserted.size();

    repaintOnScroll = !aboveView;
    if (aboveFitting)
        applyScrollRange();
    else
        updateScrollRange();
    if (atEnd)
        scrollToEnd();
    else if (beforeTop)
        scrollTo(top + addedLines, topRow);
    repaintOnScroll = true;
    if (!aboveView)
        viewport()->update();
    if (!inserted.isEmpty() && QAccessible::isActive()) {
        QAccessibleTextInsertEvent event(this, accessibleOffset(position), inserted.toString());
        QAccessible::updateAccessibility(&event);
    }
    announceMoves(oldAnchor, oldCaret);
}

void LogView::scrollToEnd()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool LogView::isAtEnd() const
{
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

QRect LogView::lineRect(qsizetype line) const
{
    for (const PlacedLine &placed : placeVisibleLines()) {
        if (placed.line == line)
            return QRectF(
                placed.position, QSizeF(viewport()->width() - 2 * Margin, placed.layout->height()))
                .toAlignedRect();
    }
    return {};
}

QString LogView::selectedText() const
{
    qsizetype from = 0;
    qsizetype to = 0;
    return selection(&from, &to) ? log.text().mid(from, to - from) : QString();
}

bool LogView::selection(qsizetype *from, qsizetype *to) const
{
    return input.selection(from, to);
}

void LogView::selectAll()
{
    input.selectAll();
}

void LogView::setSelection(qsizetype anchor, qsizetype caret)
{
    input.setSelection(anchor, caret);
}

int LogView::accessibleOffset(qsizetype offset)
{
    return int(std::min<qsizetype>(offset, INT_MAX));
}

void LogView::copy() const
{
    const QString selected = selectedText();
    if (!selected.isEmpty())
        QApplication::clipboard()->setText(selected);
}

void LogView::offerSelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    qsizetype from = 0;
    qsizetype to = 0;
    if (!clipboard->supportsSelection() || !selection(&from, &to))
        return;
    // Offered as a range and copied when asked for; the offer before it is Qt's to delete.
    offered = new SelectionMimeData(this, log.text(), from, to);
    clipboard->setMimeData(offered, QClipboard::Selection);
}

void LogView::keepOfferedSelection()
{
    if (offered)
        offered->keep();
}

void LogView::announceMoves(qsizetype oldAnchor, qsizetype oldCaret)
{
    if (!QAccessible::isActive())
        return;
    const qsizetype anchor = input.anchorPosition();
    const qsizetype caret = input.cursorPosition();
    if ((anchor != oldAnchor || caret != oldCaret) && (anchor != caret || oldAnchor != oldCaret)) {
        QAccessibleTextSelectionEvent event(this, accessibleOffset(std::min(anchor, caret)),
            accessibleOffset(std::max(anchor, caret)));
        QAccessible::updateAccessibility(&event);
    }
    if (caret != oldCaret) {
        QAccessibleTextCursorEvent event(this, accessibleOffset(caret));
        QAccessible::updateAccessibility(&event);
    }
}
std::shared_ptr<const LineRows> LogView::layoutLine(qsizetype line) const
{
    rows.setFormat(font(), viewport()->width() - 2 * Margin, viewport());
    return rows.line(line);
}

qreal LogView::lineHeight(qsizetype line) const
{
    rows.setFormat(font(), viewport()->width() - 2 * Margin, viewport());
    return rows.height(line);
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
    if (bottomAnchored()) {
        qreal bottom = height - Margin;
        for (qsizetype line = lineCount() - 1; line >= 0 && bottom > 0; --line) {
            bottom -= lineHeight(line);
            placed.push_back({ line, QPointF(Margin, bottom), layoutLine(line) });
        }
        std::reverse(placed.begin(), placed.end());
    } else {
        const qsizetype first = topLine;
        qreal top = Margin;
        if (topRow > 0 && first < lineCount())
            top -= layoutLine(first)->rowTop(topRow);
        for (qsizetype line = first; line < lineCount() && top < height; ++line) {
            placed.push_back({ line, QPointF(Margin, top), layoutLine(line) });
            top += lineHeight(line);
        }
    }
    return placed;
}

void LogView::scrollTo(qsizetype line, int row)
{
    QScrollBar *bar = verticalScrollBar();
    const qsizetype wanted = steps.valueOf(line, row);
    const qsizetype value = std::clamp<qsizetype>(wanted, 0, bar->maximum());
    const bool reached = value == wanted;
    topRow = reached && !reachesTheEnd(line, row) ? row : 0;
    if (reached && topRow != row) {
        scrollToEnd();
        return viewport()->update();
    }
    topLine = reached ? line : steps.topAt(value).line;
    keepTopRow = true;
    bar->setValue(int(std::min<qsizetype>(value, INT_MAX)));
    keepTopRow = false;
    viewport()->update();
}

bool LogView::reachesTheEnd(qsizetype line, int row) const
{
    if (line >= lineCount())
        return true;
    qreal below = lineHeight(line) - layoutLine(line)->rowTop(row);
    const qreal available = viewport()->height() - 2 * Margin;
    for (qsizetype next = line + 1; next < lineCount() && below < available; ++next)
        below += lineHeight(next);
    return below < available;
}

void LogView::scrollByRows(int count)
{
    pendingVisible.reset();
    pendingRows += count;
    if (!scrollPendingRows())
        continueLayout();
}

bool LogView::scrollPendingRows()
{
    QScrollBar *bar = verticalScrollBar();
    int count = pendingRows;
    qsizetype line = topLine;
    int row = topRow;
    if (count > 0 && isAtEnd()) {
        pendingRows = 0;
        return true;
    }
    if (count < 0 && isAtEnd() && bar->maximum() > 0) {
        // At the end the view stands on its bottom edge: start from the row at its top. Where
        // it stands is known once the lines in view are laid out.
        const std::vector<PlacedLine> placed = placeVisibleLines();
        if (std::any_of(placed.cbegin(), placed.cend(),
                [](const PlacedLine &p) { return !p.layout->isComplete(); }))
            return false;
        if (!placed.empty()) {
            line = placed.front().line;
            const LineRows &layout = *placed.front().layout;
            const qreal hidden
                = placed.front().position.y() < Margin ? Margin - placed.front().position.y() : 0;
            row = 0;
            while (layout.lineAt(row + 1).isValid() && layout.lineAt(row).y() < hidden)
                ++row;
        }
    }
    for (; count > 0 && line < lineCount(); --count) {
        const auto layout = layoutLine(line);
        if (!layout->hasRow(row))
            return false;
        if (layout->lineAt(row + 1).isValid()) {
            ++row;
        } else {
            ++line;
            row = 0;
        }
    }
    for (; count < 0 && (line > 0 || row > 0); ++count) {
        if (row > 0) {
            --row;
            continue;
        }
        const auto above = layoutLine(--line);
        if (!above->isComplete())
            return false;
        row = std::max(0, above->lineCount() - 1);
    }
    pendingRows = 0;
    scrollTo(line, row);
    return true;
}

void LogView::updateScrollRange()
{
    // The scroll bar's maximum is the first of the lines that fit at the bottom, so only those
    // last lines are laid out, never the whole log.
    const qreal available = viewport()->height() - 2 * Margin;
    const QFontMetricsF metrics(font());
    if (steps.setFormat((viewport()->width() - 2 * Margin) / metrics.averageCharWidth(),
            int(available / metrics.lineSpacing())))
        rows.recountAll();
    qreal used = 0;
    qsizetype fitting = 0;
    rowsBeforeTheEnd = 0;
    for (qsizetype line = lineCount() - 1; line >= 0; --line) {
        const qreal height = lineHeight(line);
        if (used + height > available) {
            // The bar steps through the rows of a tall line above the lines that fit only as
            // far as the end shows them.
            const auto layout = layoutLine(line);
            if (steps.valueOf(line + 1, 0) - steps.valueOf(line, 0) > 1 && layout->isComplete())
                rowsBeforeTheEnd = layout->lineAtY(height - (available - used)).lineNumber() + 1;
            break;
        }
        used += height;
        ++fitting;
    }
    fittingLines = fitting;
    // The lines just laid out give the bar their real rows before it is set, rather than on a
    // step of their own after every append.
    if (countRealRows())
        return updateScrollRange();
    applyScrollRange();
    continueLayout();
}

void LogView::continueLayout()
{
    if ((rows.hasUnfinished() || rows.hasFinished() || hasWaitingInput())
        && !layoutSteps.isActive())
        layoutSteps.start();
}

void LogView::layOutMore()
{
    const bool atEnd = isAtEnd();
    const bool layingOut = rows.hasUnfinished();
    rows.layOutMore(QDeadlineTimer(LayoutStep));
    // Most lines laid out to their end have as many rows as reckoned: nothing moves.
    if (!countRealRows() && !layingOut && !hasWaitingInput())
        return;
    settleTopRow();
    updateScrollRange();
    if (atEnd)
        scrollToEnd();
    // Then what input asked for beyond the rows laid out before, as far as they are now.
    input.playWaiting();
    if (pendingVisible && rowsReach(*pendingVisible))
        ensureVisible(*pendingVisible);
    if (pendingRows != 0)
        scrollPendingRows();
    viewport()->update();
}

bool LogView::countRealRows()
{
    bool changed = false;
    for (const RowLayout::Finished &finished : rows.takeFinished())
        changed = steps.setRows(finished.line, finished.rows) || changed;
    return changed;
}

void LogView::settleTopRow()
{
    // The bar stood at a row not laid out then, past the line's real rows: the last stands there.
    if (topRow > 0 && topLine < lineCount()) {
        const auto layout = layoutLine(topLine);
        if (layout->hasRow(topRow) && !layout->lineAt(topRow).isValid())
            topRow = std::max(0, layout->lineCount() - 1);
    }
}

bool LogView::hasWaitingInput() const
{
    return input.isWaiting() || pendingVisible || pendingRows != 0;
}

bool LogView::rowsReach(qsizetype position) const
{
    const qsizetype line = lineOf(position);
    return layoutLine(line)->reaches(int(position - lineStart(line)));
}

void LogView::applyScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const qsizetype lastHidden = lineCount() - fittingLines - 1;
    const qsizetype maximum = rowsBeforeTheEnd > 0
        ? steps.valueOf(lastHidden, rowsBeforeTheEnd - 1) + 1
        : steps.valueOf(lastHidden + 1, 0);
    bar->setRange(0, int(std::min<qsizetype>(maximum, INT_MAX)));
    bar->setPageStep(int(std::max<qsizetype>(1, std::min<qsizetype>(fittingLines, INT_MAX))));
    // The top line keeps its place on the bar when lines before it counted otherwise.
    if (!isAtEnd()) {
        keepTopRow = true;
        bar->setValue(int(std::min<qsizetype>(steps.valueOf(topLine, topRow), INT_MAX)));
        keepTopRow = false;
    }
}

QRect LogView::cursorRect(qsizetype position) const
{
    if (position < 0 || position > log.size())
        return {};
    const qsizetype line = lineOf(position);
    for (const PlacedLine &placed : placeVisibleLines()) {
        if (placed.line != line)
            continue;
        const int column = int(position - lineStart(line));
        // Rows not laid out yet are not drawn.
        if (!placed.layout->reaches(column))
            return {};
        const LineRows::Row row = placed.layout->lineForTextPosition(column);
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
    position = std::clamp<qsizetype>(position, 0, log.size());
    pendingRows = 0;
    // Far into a huge line, the view goes there once the rows up to it are laid out between
    // events.
    if (!rowsReach(position)) {
        pendingVisible = position;
        return continueLayout();
    }
    pendingVisible.reset();
    const qsizetype line = lineOf(position);
    const QRect shown = cursorRect(position);
    const QRect room = viewport()->rect();
    if (!shown.isEmpty() && room.contains(shown))
        return;
    const auto layout = layoutLine(line);
    const LineRows::Row caretRow = layout->lineForTextPosition(int(position - lineStart(line)));
    const int rowIndex = caretRow.isValid() ? caretRow.lineNumber() : 0;
    const std::vector<PlacedLine> placed = placeVisibleLines();
    const bool above = placed.empty() || line < placed.front().line
        || (!shown.isEmpty() && shown.top() < room.top());
    if (above)
        return scrollTo(line, rowIndex);
    // Below the view: the caret's row becomes the last that fits, with as much above it as fits,
    // rows of its own line first.
    const qreal available = room.height() - 2 * Margin;
    qreal used = caretRow.isValid() ? caretRow.y() + caretRow.height() : lineHeight(line);
    if (used > available) {
        int top = rowIndex;
        while (top > 0 && used - layout->lineAt(top - 1).y() <= available)
            --top;
        return scrollTo(line, top);
    }
    qsizetype top = line;
    while (top > 0) {
        const qreal aboveHeight = lineHeight(top - 1);
        if (used + aboveHeight > available)
            break;
        used += aboveHeight;
        --top;
    }
    scrollTo(top, 0);
}

qsizetype LogView::nextCursorPosition(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, log.size());
    const qsizetype line = lineOf(position);
    if (position == lineEnd(line))
        return std::min(position + 1, log.size());
    const int column = int(position - lineStart(line));
    return lineStart(line) + layoutLine(line)->nextCursorPosition(column);
}

qsizetype LogView::positionAt(const QPoint &point) const
{
    const std::vector<PlacedLine> placed = placeVisibleLines();
    if (placed.empty())
        return 0;
    for (const PlacedLine &candidate : placed) {
        const qreal top = candidate.position.y();
        if (point.y() >= top + candidate.layout->height() && &candidate != &placed.back())
            continue;
        if (point.y() < top)
            return lineStart(candidate.line);
        const QPointF local = QPointF(point) - candidate.position;
        // Rows not laid out yet are not drawn: below those that are, the last of them is nearest.
        const LineRows::Row row = candidate.layout->laidOutLineAtY(local.y());
        if (row.isValid())
            return lineStart(candidate.line) + row.xToCursor(local.x());
    }
    return lineEnd(placed.back().line);
}

void LogView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    qsizetype from = 0;
    qsizetype to = 0;
    selection(&from, &to);
    const qsizetype caret = input.cursorPosition();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const bool drawCaret = input.isCaretPlaced() && hasFocus();
    for (const PlacedLine &placed : placeVisibleLines()) {
        QList<QTextLayout::FormatRange> selections;
        const qsizetype start = std::max(from, lineStart(placed.line));
        const qsizetype end = std::min(to, lineEnd(placed.line));
        if (start < end)
            selections.append({ int(start - lineStart(placed.line)), int(end - start), selected });
        placed.layout->draw(&painter, placed.position, selections, viewport()->rect());
        const int caretColumn = int(caret - lineStart(placed.line));
        if (drawCaret && caret >= lineStart(placed.line) && caret <= lineEnd(placed.line)
            && placed.layout->reaches(caretColumn))
            placed.layout->drawCursor(&painter, placed.position, caretColumn);
    }
    continueLayout();
}

void LogView::resizeEvent(QResizeEvent *event)
{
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
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    if (!input.keyPress(event))
        QAbstractScrollArea::keyPressEvent(event);
}

void LogView::mousePressEvent(QMouseEvent *event)
{
    if (!input.mousePress(event))
        QAbstractScrollArea::mousePressEvent(event);
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!input.mouseDoubleClick(event))
        QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!input.mouseMove(event))
        QAbstractScrollArea::mouseMoveEvent(event);
}

void LogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!input.mouseRelease(event))
        QAbstractScrollArea::mouseReleaseEvent(event);
}

void LogView::contextMenuEvent(QContextMenuEvent *event)
{
    // The entries and texts of Qt's own menu for read-only text, from the same catalogue entries.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto entry = [](const char *source, QKeySequence::StandardKey key) {
        return QCoreApplication::translate("QWidgetTextControl", source) + QLatin1Char('\t')
            + QKeySequence(key).toString(QKeySequence::NativeText);
    };
    QAction *copyAction = menu->addAction(
        entry(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Copy"), QKeySequence::Copy), this,
        &LogView::copy);
    copyAction->setObjectName(QStringLiteral("edit-copy"));
    copyAction->setEnabled(input.anchorPosition() != input.cursorPosition());
    menu->addSeparator();
    QAction *selectAllAction = menu->addAction(
        entry(QT_TRANSLATE_NOOP("QWidgetTextControl", "Select All"), QKeySequence::SelectAll), this,
        &LogView::selectAll);
    selectAllAction->setObjectName(QStringLiteral("select-all"));
    selectAllAction->setEnabled(log.size() > 0);
    menu->popup(event->globalPos());
    event->accept();
}

void LogView::scrollContentsBy(int, int)
{
    // Moved by the scroll bar, the view shows the line and row the bar stands at.
    if (!keepTopRow) {
        const ScrollSteps::Top top = steps.topAt(verticalScrollBar()->value());
        topLine = top.line;
        topRow = 0;
        if (top.row > 0 && top.line < lineCount()) {
            // Until a line is laid out its rows are reckoned from its length: past its last row
            // stands the last. A row not laid out yet is shown once it is.
            const auto layout = layoutLine(top.line);
            topRow = !layout->hasRow(top.row) || layout->lineAt(top.row).isValid()
                ? top.row
                : layout->lineCount() - 1;
            continueLayout();
        }
    }
    if (repaintOnScroll)
        viewport()->update();
}

void LogView::wheelEvent(QWheelEvent *event)
{
    // Rows, not lines, so a line taller than the view can be read through.
    const int delta = event->angleDelta().y();
    if (delta == 0 || event->modifiers() != Qt::NoModifier)
        return QAbstractScrollArea::wheelEvent(event);
    constexpr int StepPerRow = 120;
    wheelRemainder += delta * QApplication::wheelScrollLines();
    const int rowsUp = wheelRemainder / StepPerRow;
    wheelRemainder -= rowsUp * StepPerRow;
    if (rowsUp != 0)
        scrollByRows(-rowsUp);
    event->accept();
}
