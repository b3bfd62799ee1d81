#include "logview.h"

#include "logviewaccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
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
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0;
         at = text.indexOf(QLatin1Char('\n'), at + 1))
        starts->append(base + at + 1);
}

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
    updateScrollRange();
}

LogView::~LogView() = default;

void LogView::reserve(qsizetype characters)
{
    text.reserve(characters);
}

void LogView::clear()
{
    text = QString();
    lineStarts = { 0 };
    selectionAnchor = selectionCursor = -1;
    updateScrollRange();
    viewport()->update();
}

void LogView::appendText(QStringView appended)
{
    const qsizetype base = text.size();
    text.append(appended);
    addLineStarts(&lineStarts, appended, base);
    updateScrollRange();
    // A log is read from its end: every change brings the newest line into view.
    scrollToEnd();
    viewport()->update();
}

void LogView::insertText(qsizetype position, QStringView inserted)
{
    if (position >= text.size())
        return appendText(inserted);
    const bool atEnd = isAtEnd();
    const int top = verticalScrollBar()->value();
    const bool beforeTop = top < lineCount() && position <= lineStart(top);
    // Text put in above the lines that fill the view's bottom leaves their layout alone, and
    // text put in above every line in view changes nothing on screen.
    const qsizetype lastFitting = lineCount() - fittingLines;
    const bool aboveFitting
        = lastFitting > 0 && lastFitting < lineCount() && position < lineStart(lastFitting);
    const qsizetype firstShown = atEnd ? std::max<qsizetype>(0, lastFitting - 1) : top;
    const bool aboveView = firstShown < lineCount() && position < lineStart(firstShown);

    // Lines that start after the position move down by the inserted text; a line starting right
    // at it now starts with the inserted text, its old start comes back through a line feed.
    const auto firstMoved = std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), position);
    const qsizetype moved = firstMoved - lineStarts.cbegin();
    QList<qsizetype> added;
    addLineStarts(&added, inserted, position);
    // Grown at its end and the text after the position moved by hand: QString::insert would
    // move the whole text to make room at the front of its buffer, and a big log is then copied.
    const qsizetype moving = text.size() - position;
    text.resize(text.size() + inserted.size());
    QChar *data = text.data();
    std::memmove(data + position + inserted.size(), data + position, moving * sizeof(QChar));
    std::copy(inserted.cbegin(), inserted.cend(), data + position);
    for (qsizetype line = moved; line < lineStarts.size(); ++line)
        lineStarts[line] += inserted.size();
    lineStarts.insert(moved, added.size(), 0);
    std::copy(added.cbegin(), added.cend(), lineStarts.begin() + moved);
    for (qsizetype *end : { &selectionAnchor, &selectionCursor })
        if (*end >= position)
            *end += inserted.size();

    repaintOnScroll = !aboveView;
    if (aboveFitting)
        applyScrollRange();
    else
        updateScrollRange();
    if (atEnd)
        scrollToEnd();
    else if (beforeTop)
        verticalScrollBar()->setValue(int(std::min<qsizetype>(top + added.size(), INT_MAX)));
    repaintOnScroll = true;
    if (!aboveView)
        viewport()->update();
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
            return placed.layout->boundingRect().translated(placed.position).toAlignedRect();
    }
    return {};
}

bool LogView::selection(qsizetype *from, qsizetype *to) const
{
    if (selectionAnchor < 0 || selectionAnchor == selectionCursor)
        return false;
    *from = std::min(selectionAnchor, selectionCursor);
    *to = std::max(selectionAnchor, selectionCursor);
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
    selectionAnchor = 0;
    selectionCursor = text.size();
    viewport()->update();
}

void LogView::copy() const
{
    const QString selected = selectedText();
    if (!selected.isEmpty())
        QApplication::clipboard()->setText(selected);
}

qsizetype LogView::lineEnd(qsizetype line) const
{
    return line + 1 < lineStarts.size() ? lineStarts.at(line + 1) - 1 : text.size();
}

std::unique_ptr<QTextLayout> LogView::layoutLine(qsizetype line) const
{
    auto layout = std::make_unique<QTextLayout>(
        text.mid(lineStart(line), lineEnd(line) - lineStart(line)), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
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
    if (bottomAnchored()) {
        qreal bottom = height - Margin;
        for (qsizetype line = lineCount() - 1; line >= 0 && bottom > 0; --line) {
            auto layout = layoutLine(line);
            bottom -= layout->boundingRect().height();
            placed.push_back({ line, QPointF(Margin, bottom), std::move(layout) });
        }
        std::reverse(placed.begin(), placed.end());
    } else {
        qreal top = Margin;
        for (qsizetype line = verticalScrollBar()->value(); line < lineCount() && top < height;
             ++line) {
            auto layout = layoutLine(line);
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
    fittingLines = fitting;
    applyScrollRange();
}

void LogView::applyScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(std::min<qsizetype>(lineCount() - fittingLines, INT_MAX)));
    bar->setPageStep(int(std::max<qsizetype>(1, std::min<qsizetype>(fittingLines, INT_MAX))));
}

qsizetype LogView::positionAt(const QPoint &point) const
{
    const std::vector<PlacedLine> placed = placeVisibleLines();
    if (placed.empty())
        return 0;
    for (const PlacedLine &candidate : placed) {
        const QRectF box = candidate.layout->boundingRect().translated(candidate.position);
        if (point.y() >= box.bottom() && &candidate != &placed.back())
            continue;
        if (point.y() < box.top())
            return lineStart(candidate.line);
        const QPointF local = QPointF(point) - candidate.position;
        for (int i = 0; i < candidate.layout->lineCount(); ++i) {
            const QTextLine row = candidate.layout->lineAt(i);
            if (local.y() < row.y() + row.height() || i + 1 == candidate.layout->lineCount())
                return lineStart(candidate.line) + row.xToCursor(local.x());
        }
    }
    return lineEnd(placed.back().line);
}

void LogView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype from = std::min(selectionAnchor, selectionCursor);
    const qsizetype to = std::max(selectionAnchor, selectionCursor);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    for (const PlacedLine &placed : placeVisibleLines()) {
        QList<QTextLayout::FormatRange> selections;
        const qsizetype start = std::max(from, lineStart(placed.line));
        const qsizetype end = std::min(to, lineEnd(placed.line));
        if (from >= 0 && start < end)
            selections.append({ int(start - lineStart(placed.line)), int(end - start), selected });
        placed.layout->draw(&painter, placed.position, selections);
    }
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

void LogView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_Home) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->key() == Qt::Key_End) {
        scrollToEnd();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    selectionAnchor = selectionCursor = positionAt(event->position().toPoint());
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || selectionAnchor < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    selectionCursor = positionAt(event->position().toPoint());
    viewport()->update();
}

void LogView::scrollContentsBy(int, int)
{
    if (repaintOnScroll)
        viewport()->update();
}
