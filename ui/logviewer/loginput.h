#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QtGlobal>

#include <deque>
#include <optional>

class LogText;
class LogView;
class QKeyEvent;
class QMouseEvent;

// What the user does to a log view with keys and the mouse: the caret and the anchor a
// selection runs from, where each key moves the caret, and selection by dragging, by word and
// by line. The view hands it its key and mouse events and draws what it says.
class LogInput final
{
public:
    LogInput(LogView &view, const LogText &text);

    qsizetype anchorPosition() const { return anchor; }
    qsizetype cursorPosition() const { return caret; }
    // Drawn once the user has put it somewhere; until then the view only shows the log.
    bool isCaretPlaced() const { return caretPlaced; }
    // New text brings the end into view while the user keeps the caret at the end.
    bool followsEnd() const { return followEnd; }
    bool selection(qsizetype *from, qsizetype *to) const;
    void setSelection(qsizetype anchor, qsizetype caret);
    void selectAll();

    // The text changed under the caret and the anchor.
    void cleared();
    void appended(qsizetype base);
    void inserted(qsizetype position, qsizetype characters);

    // Each says whether the event was one of its own.
    bool keyPress(QKeyEvent *event);
    // Carries out the key moves that waited for rows to be laid out, as far as they are now.
    void playWaiting();
    bool isWaiting() const { return !waiting.empty(); }
    bool mousePress(QMouseEvent *event);
    bool mouseDoubleClick(QMouseEvent *event);
    bool mouseMove(QMouseEvent *event);
    bool mouseRelease(QMouseEvent *event);

private:
    struct Range
    {
        qsizetype from;
        qsizetype to;
    };
    // What a mouse selection grows by: the unit the press picked.
    enum class Unit { Character, Word, Line };
    // Where a key moves the caret.
    enum class Motion {
        NextCharacter,
        PreviousCharacter,
        NextWord,
        PreviousWord,
        NextRow,
        PreviousRow,
        NextPage,
        PreviousPage,
        StartOfRow,
        EndOfRow,
        StartOfText,
        EndOfText,
    };

    // A key's move: where to, and whether the selection grows.
    struct Move
    {
        Motion motion;
        bool extend;
    };

    // Moves the caret; false, moving nothing, while the rows the move starts from or passes
    // are not laid out yet.
    bool play(const Move &move);
    // Where a move takes the caret; nothing while the rows it needs are not laid out yet.
    std::optional<qsizetype> target(Motion motion) const;
    // Where the caret stands across its row, from the row's left edge.
    qreal caretX() const;
    std::optional<qsizetype> rowsAway(qsizetype from, int rows) const;
    Range unitAt(Unit unit, qsizetype position) const;
    Range wordAt(qsizetype position) const;
    Range lineAt(qsizetype position) const;
    // Puts the caret and the anchor where the user asked: the caret shows from now on, and the
    // end is followed only while the caret is there.
    void place(qsizetype anchor, qsizetype caret);
    // Moves the caret as the user asked, and with it the anchor unless the selection grows.
    void moveCaret(qsizetype position, bool extend);
    // Sets both ends, repaints and tells screen readers what moved.
    void select(qsizetype anchor, qsizetype caret);
    void dragTo(const QPoint &point);

    LogView &view;
    const LogText &text;
    qsizetype anchor = 0;
    qsizetype caret = 0;
    bool caretPlaced = false;
    bool followEnd = true;
    // Where vertical moves aim, so a column survives moving through shorter lines.
    qreal preferredX = -1;
    // Key moves waiting for the rows they need, in the order they were pressed: a key far into
    // a huge line is carried out as the layout between events reaches it, never by laying out
    // the line while the window waits.
    std::deque<Move> waiting;
    // The mouse selection in progress: what the press picked and what it grows by.
    bool mouseSelecting = false;
    Unit unit = Unit::Character;
    Range picked { 0, 0 };
    // A press soon after a double click near it is a triple click.
    QElapsedTimer sinceDoubleClick;
    QPoint doubleClickPoint;
};
