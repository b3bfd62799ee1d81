#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QDeadlineTimer;
class QPaintDevice;
class QPainter;

// One line of a log broken into rows at a width, as Qt's text views break it. A short line is
// laid out at once. A longer one is laid out in pieces of whole rows, from its start and only as
// far as asked, so a line of megabytes is laid out in steps between events, in time that grows
// with the line; and a line that grows keeps the pieces its new text did not reach.
//
// Asking for a row, a column or a height not laid out yet lays the line out that far first.
class LineRows final
{
public:
    // Longest run of text laid out in one go.
    static constexpr int PieceCharacters = 8 << 10;

    struct Format
    {
        QFont font;
        qreal width = 1;
        const QPaintDevice *device = nullptr;
    };

    // A row of the line, read as a QTextLine; positions count from the line's start.
    class Row
    {
    public:
        bool isValid() const { return row.isValid(); }
        int lineNumber() const { return index; }
        int textStart() const { return offset + row.textStart(); }
        int textLength() const { return row.textLength(); }
        qreal y() const { return top + row.y(); }
        qreal height() const { return row.height(); }
        qreal cursorToX(int column) const { return row.cursorToX(column - offset); }
        int xToCursor(qreal x) const { return offset + row.xToCursor(x); }

    private:
        friend class LineRows;
        QTextLine row;
        int offset = 0;
        qreal top = 0;
        int index = 0;
    };

    // Lays out the first piece of `text`.
    LineRows(const QString &text, const Format &format);
    // The rows of `text`, whose first `unchanged` characters are those `earlier` was laid out
    // from: the pieces of `earlier` that read nothing beyond them are kept.
    LineRows(const QString &text, const LineRows &earlier, qsizetype unchanged);
    ~LineRows();

    const QString &text() const { return source; }
    bool isComplete() const { return complete; }
    // Whether the row that holds a column, or a row by its index, is laid out already: asking
    // for it costs no layout.
    bool reaches(int column) const { return complete || column < laidOut; }
    bool hasRow(int index) const { return complete || index < rowsLaidOut; }
    // The top of a row from the line's top; a row not laid out yet is reckoned from the rows
    // that are, without laying it out.
    qreal rowTop(int index) const;
    // Lays out further pieces until the line is done or the deadline passes.
    void layOutMore(const QDeadlineTimer &deadline) const;

    // Lays out the whole line.
    int lineCount() const;
    // An invalid row past the line's last.
    Row lineAt(int index) const;
    Row lineForTextPosition(int column) const;
    // The row at a height from the line's top; the last row below it.
    Row lineAtY(qreal y) const;
    // The same, but below the rows laid out so far the last of them, laying out nothing.
    Row laidOutLineAtY(qreal y) const;
    int nextCursorPosition(
        int column, QTextLayout::CursorMode mode = QTextLayout::SkipCharacters) const;
    int previousCursorPosition(
        int column, QTextLayout::CursorMode mode = QTextLayout::SkipCharacters) const;
    // The rows laid out, and an estimate for the rest from the rows laid out so far.
    qreal height() const;

    void draw(QPainter *painter, const QPointF &position,
        const QList<QTextLayout::FormatRange> &selections, const QRectF &clip) const;
    void drawCursor(QPainter *painter, const QPointF &position, int column) const;
    // The laid-out text that holds a column; shared by every line laid out from the same text.
    std::shared_ptr<const QTextLayout> pieceAt(int column) const;

private:
    struct Piece
    {
        // The column its text starts at, its first row's column and the characters of its rows.
        int offset;
        int start;
        int length;
        // The first of its layout's lines that is a row of its own.
        int firstLine;
        int firstRow;
        int rows;
        qreal top;
        qreal height;
        // Its text may begin before its first row, where Qt's item would begin (a line it lays out
        // and never shows), and runs on past its rows where the piece was cut: that last row, cut
        // short, is laid out again as the first of the next piece.
        std::shared_ptr<const QTextLayout> layout;
    };

    void layOutPiece() const;
    void layOutUntil(int column) const;
    const Piece &pieceHolding(int column) const;
    Row rowOf(const Piece &piece, int indexInPiece) const;
    std::shared_ptr<const QTextLayout> make(const QString &text, int lead) const;

    QString source;
    Format format;
    mutable std::vector<Piece> pieces;
    mutable bool complete = false;
    // The end of the rows laid out so far, as a column, a row count and a height.
    mutable int laidOut = 0;
    mutable int rowsLaidOut = 0;
    mutable qreal heightLaidOut = 0;
};
