#pragma once

#include <QtGlobal>

#include <vector>

class LogText;

// The steps of the view's vertical scroll bar: one a line, and one a row through a line taller
// than the view, so the bar reaches every row of such a line. Rows are reckoned from a line's
// length, so a log of any size is counted without laying it out, and only the lines that could
// be taller than the view are kept. Once a line is laid out its real rows replace the reckoning:
// wide characters, tabs or early breaks give a line more rows than its length says.
class ScrollSteps final
{
public:
    // The line at the view's top, and the rows of it hidden above the view.
    struct Top
    {
        qsizetype line;
        int row;
    };

    explicit ScrollSteps(const LogText &text);

    // Counts every line anew when a row or the view holds another amount; says whether it did.
    bool setFormat(qreal charactersPerRow, int rowsPerView);
    void clear();
    // The line at `line` changed and `addedLines` lines follow it that are new or moved there.
    void linesChanged(qsizetype line, qsizetype addedLines);
    // The line was laid out and has `rows` rows; says whether its steps changed.
    bool setRows(qsizetype line, qsizetype rows);

    qsizetype valueOf(qsizetype line, int row) const;
    Top topAt(qsizetype value) const;

private:
    struct Tall
    {
        qsizetype line;
        // Its rows as they are reckoned, and the steps the tall lines before it add.
        qsizetype rows;
        qsizetype stepsBefore;
        qsizetype firstValue() const { return line + stepsBefore; }
    };

    void count(qsizetype from, qsizetype to);
    // The steps the tall lines before an index into `tall` add.
    qsizetype stepsBefore(std::vector<Tall>::const_iterator at) const;

    const LogText &text;
    qreal charactersPerRow = 1;
    int rowsPerView = 1;
    // The lines taller than the view, in order: a log grows at its end, so most changes append.
    std::vector<Tall> tall;
};
