#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QTextLayout;

// A read-only view of a plain-text log of any size. The text is kept as one string with an index
// of where each line starts, and only the lines in view are laid out, so appending costs the same
// whether the log holds ten lines or ten million. Long lines wrap at the view's width. The
// vertical scroll bar counts lines; at its maximum the last line sits at the bottom of the view.
class LogView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // Room for this many characters, so a log whose size is known is copied only once.
    void reserve(qsizetype characters);
    void clear();
    void appendText(QStringView text);
    // Puts text in at a character position, for a log whose beginning arrives after its end.
    // What is in view stays in view.
    void insertText(qsizetype position, QStringView text);
    void scrollToEnd();
    bool isAtEnd() const;

    const QString &toPlainText() const { return text; }
    qsizetype lineCount() const { return lineStarts.size(); }
    // Where a line is drawn in the viewport; an empty rectangle while it is out of view.
    QRect lineRect(qsizetype line) const;

    // The selected range of the text, when something is selected.
    bool selection(qsizetype *from, qsizetype *to) const;
    QString selectedText() const;
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct PlacedLine
    {
        qsizetype line;
        QPointF position;
        std::unique_ptr<QTextLayout> layout;
    };

    qsizetype lineStart(qsizetype line) const { return lineStarts.at(line); }
    qsizetype lineEnd(qsizetype line) const;
    std::unique_ptr<QTextLayout> layoutLine(qsizetype line) const;
    std::vector<PlacedLine> placeVisibleLines() const;
    qsizetype positionAt(const QPoint &point) const;
    // Finds how many of the last lines fit in the view, then sets the scroll range from that.
    void updateScrollRange();
    void applyScrollRange();
    bool bottomAnchored() const;

    QString text;
    // Index in `text` of the first character of every line; the first line starts at 0.
    QList<qsizetype> lineStarts { 0 };
    qsizetype selectionAnchor = -1;
    qsizetype selectionCursor = -1;
    // How many of the last lines fit in the view, as updateScrollRange() last found.
    qsizetype fittingLines = 0;
    // Off while the view scrolls by exactly as many lines as were put in above it.
    bool repaintOnScroll = true;
};
