#include "linerows.h"

#include <QDeadlineTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {

// Qt cuts a run of text in one script into items of this many characters and shapes and measures
// each on its own, so where a row crosses from one item into the next moves its break a little.
// A piece's text starts where one of those items starts, so its rows meet the same items.
constexpr int QtItemLength = 4096;
// Where the line a piece lays out before its first row is put, far from any clip.
constexpr qreal Hidden = -1e6;

} // namespace

LineRows::LineRows(const QString &text, const Format &format)
    : source(text)
    , format(format)
{
    layOutPiece();
}

LineRows::LineRows(const QString &text, const LineRows &earlier, qsizetype unchanged)
    : source(text)
    , format(earlier.format)
{
    // A piece read its text up to where it was cut, past its own rows: it holds only when all of
    // that text is still the same, and the piece was not the line's last, laid out to its end.
    for (const Piece &piece : earlier.pieces) {
        if (piece.offset + piece.layout->text().size() >= unchanged)
            break;
        pieces.push_back(piece);
        laidOut = piece.start + piece.length;
        rowsLaidOut = piece.firstRow + piece.rows;
        heightLaidOut = piece.top + piece.height;
    }
    layOutPiece();
}

LineRows::~LineRows() = default;

void LineRows::layOutMore(const QDeadlineTimer &deadline) const
{
    while (!complete && !deadline.hasExpired())
        layOutPiece();
}

void LineRows::layOutPiece() const
{
    if (complete)
        return;
    const int start = laidOut;
    int offset = start / QtItemLength * QtItemLength;
    int lead = start - offset;
    int taken = int(std::min<qsizetype>(source.size() - offset, INT_MAX));
    const bool last = taken - lead <= PieceCharacters;
    if (!last) {
        taken = lead + PieceCharacters;
        if (source.at(offset + taken - 1).isHighSurrogate())
            --taken;
    }
    auto layout = make(source.mid(offset, taken), lead);
    // Where no line holds just the text before the first row, the piece starts with that row.
    if (!layout) {
        offset = start;
        taken -= lead;
        lead = 0;
        layout = make(source.mid(offset, taken), lead);
    }
    Piece piece { offset, start, taken - lead, lead > 0 ? 1 : 0, rowsLaidOut, 0, heightLaidOut, 0,
        std::move(layout) };
    const QTextLayout &laidOutPiece = *piece.layout;
    piece.rows = laidOutPiece.lineCount() - piece.firstLine;
    // The last row of a piece cut short may hold less than the whole line would put in it: it
    // starts the next piece instead.
    if (!last && piece.rows > 1) {
        --piece.rows;
        piece.length
            = offset + laidOutPiece.lineAt(piece.firstLine + piece.rows).textStart() - start;
    }
    const QTextLine lastRow = laidOutPiece.lineAt(piece.firstLine + piece.rows - 1);
    piece.height = lastRow.y() + lastRow.height();
    pieces.push_back(piece);
    laidOut = start + piece.length;
    rowsLaidOut += piece.rows;
    heightLaidOut += piece.height;
    complete = last;
}

void LineRows::layOutUntil(int column) const
{
    while (!complete && column >= laidOut)
        layOutPiece();
}

int LineRows::lineCount() const
{
    layOutUntil(INT_MAX);
    return rowsLaidOut;
}

LineRows::Row LineRows::lineAt(int index) const
{
    while (!complete && index >= rowsLaidOut)
        layOutPiece();
    if (index < 0 || index >= rowsLaidOut)
        return {};
    const auto piece = std::upper_bound(pieces.cbegin(), pieces.cend(), index,
        [](int row, const Piece &p) { return row < p.firstRow; });
    return rowOf(*std::prev(piece), index - std::prev(piece)->firstRow);
}

LineRows::Row LineRows::lineForTextPosition(int column) const
{
    layOutUntil(column);
    if (column < 0 || column > source.size())
        return {};
    const Piece &piece = pieceHolding(column);
    const QTextLine row = piece.layout->lineForTextPosition(column - piece.offset);
    return row.isValid()
        ? rowOf(piece, std::clamp(row.lineNumber() - piece.firstLine, 0, piece.rows - 1))
        : Row();
}

LineRows::Row LineRows::lineAtY(qreal y) const
{
    while (!complete && y >= heightLaidOut)
        layOutPiece();
    return laidOutLineAtY(y);
}

LineRows::Row LineRows::laidOutLineAtY(qreal y) const
{
    const auto after = std::upper_bound(
        pieces.cbegin(), pieces.cend(), y, [](qreal at, const Piece &p) { return at < p.top; });
    const Piece &piece = after == pieces.cbegin() ? pieces.front() : *std::prev(after);
    for (int i = 0; i < piece.rows; ++i) {
        const QTextLine row = piece.layout->lineAt(piece.firstLine + i);
        if (y < piece.top + row.y() + row.height() || i + 1 == piece.rows)
            return rowOf(piece, i);
    }
    return {};
}

int LineRows::nextCursorPosition(int column, QTextLayout::CursorMode mode) const
{
    layOutUntil(column);
    const Piece &piece = pieceHolding(column);
    return piece.offset + piece.layout->nextCursorPosition(column - piece.offset, mode);
}

int LineRows::previousCursorPosition(int column, QTextLayout::CursorMode mode) const
{
    if (column <= 0)
        return 0;
    // The piece before a piece's first column still holds the character before it.
    layOutUntil(column - 1);
    const Piece &piece = pieceHolding(column - 1);
    return piece.offset + piece.layout->previousCursorPosition(column - piece.offset, mode);
}

qreal LineRows::rowTop(int index) const
{
    if (hasRow(index)) {
        const Row row = lineAt(index);
        return row.isValid() ? row.y() : 0;
    }
    return heightLaidOut * index / std::max(1, rowsLaidOut);
}

qreal LineRows::height() const
{
    if (complete || laidOut == 0)
        return heightLaidOut;
    return heightLaidOut * qreal(source.size()) / laidOut;
}

void LineRows::draw(QPainter *painter, const QPointF &position,
    const QList<QTextLayout::FormatRange> &selections, const QRectF &clip) const
{
    for (const Piece &piece : pieces) {
        const QRectF area(clip.left(), position.y() + piece.top, clip.width(), piece.height);
        if (area.bottom() < clip.top())
            continue;
        if (area.top() > clip.bottom())
            break;
        QList<QTextLayout::FormatRange> inPiece;
        for (const QTextLayout::FormatRange &range : selections) {
            const int from = std::max(range.start, piece.start);
            const int to = std::min(range.start + range.length, piece.start + piece.length);
            if (from < to)
                inPiece.append({ from - piece.offset, to - from, range.format });
        }
        // Qt draws every row that starts within the clip; the row a cut piece ends with is the
        // next piece's first, and starts on the piece's bottom edge.
        const QRectF rows = area.intersected(clip).adjusted(0, 0, 0, -0.5);
        piece.layout->draw(painter, position + QPointF(0, piece.top), inPiece, rows);
    }
}

void LineRows::drawCursor(QPainter *painter, const QPointF &position, int column) const
{
    layOutUntil(column);
    const Piece &piece = pieceHolding(column);
    piece.layout->drawCursor(painter, position + QPointF(0, piece.top), column - piece.offset);
}

std::shared_ptr<const QTextLayout> LineRows::pieceAt(int column) const
{
    layOutUntil(column);
    return pieceHolding(column).layout;
}

const LineRows::Piece &LineRows::pieceHolding(int column) const
{
    const auto after = std::upper_bound(pieces.cbegin(), pieces.cend(), column,
        [](int at, const Piece &p) { return at < p.start; });
    return after == pieces.cbegin() ? pieces.front() : *std::prev(after);
}

LineRows::Row LineRows::rowOf(const Piece &piece, int indexInPiece) const
{
    Row row;
    row.row = piece.layout->lineAt(piece.firstLine + indexInPiece);
    row.offset = piece.offset;
    row.top = piece.top;
    row.index = piece.firstRow + indexInPiece;
    return row;
}

std::shared_ptr<const QTextLayout> LineRows::make(const QString &text, int lead) const
{
    auto layout = std::make_shared<QTextLayout>(text, format.font, format.device);
    layout->setCacheEnabled(true);
    QTextOption wordWrap;
    wordWrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextOption anyWrap = wordWrap;
    anyWrap.setWrapMode(QTextOption::WrapAnywhere);
    // Qt looks for a row's break point up to the next place the line may break, however far,
    // and falls back to breaking anywhere when none fits: on a long token it measures the rest
    // of the token for every row. A row that starts further from the next break point than any
    // row can hold is broken anywhere at once, which is where Qt's fallback would break it.
    const int mostPerRow = std::max(256,
        int(4 * format.width
            / std::max<qreal>(1, QFontMetricsF(format.font, format.device).averageCharWidth())));
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype nextBreak = 0;
    qreal y = 0;
    layout->beginLayout();
    if (lead > 0) {
        // Qt fills a line by glyphs, with the spaces after them: look for the count of glyphs
        // that fills it with the characters before the first row.
        QTextLine skipped = layout->createLine();
        skipped.setPosition(QPointF(0, Hidden));
        for (int fewest = 1, most = lead; fewest <= most;) {
            const int glyphs = fewest + (most - fewest) / 2;
            skipped.setNumColumns(glyphs);
            if (skipped.textLength() == lead)
                break;
            if (skipped.textLength() < lead)
                fewest = glyphs + 1;
            else
                most = glyphs - 1;
        }
        if (skipped.textLength() != lead) {
            layout->endLayout();
            return nullptr;
        }
    }
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        const int start = row.textStart();
        while (nextBreak >= 0 && nextBreak <= start) {
            breaks.setPosition(int(nextBreak));
            nextBreak = breaks.toNextBoundary();
        }
        const qsizetype breakAt = nextBreak < 0 ? text.size() : nextBreak;
        // Qt reads the wrap mode for every row it lays out.
        layout->setTextOption(breakAt - start > mostPerRow ? anyWrap : wordWrap);
        row.setLineWidth(format.width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    layout->setTextOption(wordWrap);
    return layout;
}
