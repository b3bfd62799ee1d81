#pragma once

#include "loginput.h"
#include "logtext.h"
#include "rowlayout.h"
#include "scrollsteps.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class SelectionMimeData;

// A read-only view of a plain-text log of any size. The text is kept as one string with an index
// of where each line starts, and only the lines in view are laid out, so appending costs the same
// whether the log holds ten lines or ten million. Long lines wrap at the view's width. The
// vertical scroll bar counts lines, and rows through a line taller than the view; at its maximum
// the last line sits at the bottom of the view. The view may also stand some rows into its top
// line, so every row of a line taller than the view can be shown. A huge line is laid out
// between events; input that needs its rows before they are laid out (a key, the wheel, the bar,
// a screen reader) is carried out as the layout reaches them, so no event waits for it.
//
// It is read as any read-only text view is: a caret that the keys and the mouse move, selection
// by dragging, by word and by line, extended with shift (LogInput), a context menu with Copy and
// Select All, and the selection offered to other programs as the X11 primary selection. The view
// itself places and paints the rows (RowLayout) of the text (LogText) and scrolls.
class LogView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // Room for this many characters, so a log whose size is known is copied only once.
    void reserve(qsizetype characters);
    void clear();
    // Adds text at the end. The end stays in view unless the user moved the caret away from it.
    void appendText(QStringView text);
    // Puts text in at a character position, for a log whose beginning arrives after its end.
    // What is in view stays in view.
    void insertText(qsizetype position, QStringView text);
    void scrollToEnd();
    bool isAtEnd() const;
    // Whether a huge line is still being laid out between events; until then its rows not laid
    // out yet are not drawn.
    bool isLayingOut() const { return rows.hasUnfinished(); }

    const QString &toPlainText() const { return log.text(); }
    qsizetype lineCount() const { return log.lineCount(); }
    // Where a line is drawn in the viewport; an empty rectangle while it is out of view.
    QRect lineRect(qsizetype line) const;

    // The selected range of the text, when something is selected.
    bool selection(qsizetype *from, qsizetype *to) const;
    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The caret, which keys move and a selection grows from; the selection runs from the anchor
    // to the caret. Both are character positions.
    qsizetype cursorPosition() const { return input.cursorPosition(); }
    void setSelection(qsizetype anchor, qsizetype caret);
    // Where the caret is drawn at a character position; an empty rectangle while out of view.
    QRect cursorRect(qsizetype position) const;
    // The caret place after a position: past a whole character, an emoji or a letter with its
    // accents as one.
    qsizetype nextCursorPosition(qsizetype position) const;
    // The character position at a point of the viewport.
    qsizetype positionAt(const QPoint &point) const;
    // Scrolls as little as it takes to bring a character position into view.
    void ensureVisible(qsizetype position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    friend class LogInput;

    // The blank border around the text, as a text document draws it.
    static constexpr qreal Margin = 4;

    // An offset as screen readers take it.
    static int accessibleOffset(qsizetype offset);

    struct PlacedLine
    {
        qsizetype line;
        QPointF position;
        std::shared_ptr<const LineRows> layout;
    };
    qsizetype lineStart(qsizetype line) const { return log.lineStart(line); }
    qsizetype lineEnd(qsizetype line) const { return log.lineEnd(line); }
    qsizetype lineOf(qsizetype position) const { return log.lineOf(position); }
    // The rows of a line at the view's present width and font.
    std::shared_ptr<const LineRows> layoutLine(qsizetype line) const;
    qreal lineHeight(qsizetype line) const;
    std::vector<PlacedLine> placeVisibleLines() const;
    // Puts a row of a line at the top of the view.
    void scrollTo(qsizetype line, int row);
    // Scrolls by rows, through the rows of lines taller than the view too.
    void scrollByRows(int rows);
    // Scrolls by the rows the wheel asked for, once the rows it passes are laid out; says
    // whether it did.
    bool scrollPendingRows();
    // Whether the view, its top at a row of a line, would reach past the end of the text.
    bool reachesTheEnd(qsizetype line, int row) const;
    // Finds how many of the last lines fit in the view, then sets the scroll range from that.
    void updateScrollRange();
    void applyScrollRange();
    // Lays out more of a huge line once the window has reacted to what is waiting.
    void continueLayout();
    void layOutMore();
    // Gives the scroll bar the real rows of the lines laid out to their end; says whether its
    // steps changed.
    bool countRealRows();
    // Moves the top row to the line's last where the bar put it past the line's real rows.
    void settleTopRow();
    // Whether input waits for rows to be laid out.
    bool hasWaitingInput() const;
    // Whether the rows of a character position are laid out, so asking for them costs nothing.
    bool rowsReach(qsizetype position) const;
    bool bottomAnchored() const;
    // Offers the selection to other programs as the primary selection, where there is one.
    void offerSelection();
    // Before the text moves under the selection offered as the primary selection, the offer
    // takes its own copy of what it offers.
    void keepOfferedSelection();
    // Tells screen readers the caret and the selection where text changes moved them.
    void announceMoves(qsizetype oldAnchor, qsizetype oldCaret);

    LogText log;
    mutable RowLayout rows { log };
    // The selection last offered as the primary selection; Qt owns it once offered.
    QPointer<SelectionMimeData> offered;
    // Where the scroll bar stands: a step a line, and a step a row through tall lines.
    ScrollSteps steps { log };
    // The line at the view's top, and its rows hidden above the view.
    qsizetype topLine = 0;
    int topRow = 0;
    // Set while the view scrolls to a row of its own choosing.
    bool keepTopRow = false;
    // Wheel turns too small for a row, kept until they add up to one.
    int wheelRemainder = 0;
    // The caret, the selection and what keys and the mouse do to them.
    LogInput input { *this, log };
    // How many of the last lines fit in the view, as updateScrollRange() last found.
    qsizetype fittingLines = 0;
    // The rows of the tall line above those lines that the bar steps through before its end.
    int rowsBeforeTheEnd = 0;
    // Off while the view scrolls by exactly as many lines as were put in above it.
    bool repaintOnScroll = true;
    QTimer layoutSteps;
    // What input asked for beyond the rows laid out, carried out as the layout reaches it: a
    // position to bring into view, and wheel turns in rows.
    std::optional<qsizetype> pendingVisible;
    int pendingRows = 0;
};
