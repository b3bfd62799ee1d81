/*
 * Translates between scroll bar values and the line and row at the view's top. An ordinary line
 * takes one step and a tall one a step per row, so just the tall lines are stored, sorted by line,
 * with the extra steps that come before them. Their rows are first estimated from the line's
 * length in count(), then replaced by real counts through setRows().
 */
#include "scrollsteps.h"

#include "logtext.h"

#include <algorithm>
#include <cmath>

ScrollSteps::ScrollSteps(const LogText &text)
    : text(text)
{ }

bool ScrollSteps::setFormat(qreal newCharactersPerRow, int newRowsPerView)
{
    // At least 1, because count() divides by it.
    newCharactersPerRow = std::max<qreal>(1, newCharactersPerRow);
    newRowsPerView = std::max(1, newRowsPerView);
    if (newCharactersPerRow == charactersPerRow && newRowsPerView == rowsPerView)
        return false;
    charactersPerRow = newCharactersPerRow;
    rowsPerView = newRowsPerView;
    // Row counts set earlier belong to the old format, so they are dropped and estimated again.
    clear();
    count(0, text.lineCount());
    return true;
}

void ScrollSteps::clear()
{
    tall.clear();
}

void ScrollSteps::linesChanged(qsizetype line, qsizetype addedLines)
{
    const auto changed = std::lower_bound(
        tall.begin(), tall.end(), line, [](const Tall &t, qsizetype at) { return t.line < at; });
    std::vector<Tall> after;
    for (auto moved = changed; moved != tall.end(); ++moved)
        if (moved->line > line)
            after.push_back({ moved->line + addedLines, moved->rows, 0 });
    // Must precede count(), which appends at the end and would otherwise break the sorting.
    tall.erase(changed, tall.end());
    count(line, std::min(text.lineCount(), line + addedLines + 1));
    for (const Tall &moved : after)
        tall.push_back({ moved.line, moved.rows, stepsBefore(tall.cend()) });
}

bool ScrollSteps::setRows(qsizetype line, qsizetype rows)
{
    auto at = std::lower_bound(
        tall.begin(), tall.end(), line, [](const Tall &t, qsizetype l) { return t.line < l; });
    const bool known = at != tall.end() && at->line == line;
    const bool isTall = rows > rowsPerView;
    if (known && isTall && at->rows == rows)
        return false;
    if (!known && !isTall)
        return false;
    if (!known)
        at = tall.insert(at, { line, rows, 0 });
    else if (isTall)
        at->rows = rows;
    else
        at = tall.erase(at);
    // Goes forward from the change, since each total builds on the entry before it. If a line goes
    // from 10 rows to 12, later tall lines start 2 steps further on.
    for (; at != tall.end(); ++at)
        at->stepsBefore = stepsBefore(at);
    return true;
}

void ScrollSteps::count(qsizetype from, qsizetype to)
{
    for (qsizetype line = from; line < to; ++line) {
        const qsizetype length = text.lineLength(line);
        // With 80 characters a row and 50 rows a view, a line is tall above 4000 characters; 4100
        // are estimated at 52 rows.
        if (length > rowsPerView * charactersPerRow)
            tall.push_back({ line, qsizetype(std::ceil(length / charactersPerRow)),
                stepsBefore(tall.cend()) });
    }
}

qsizetype ScrollSteps::stepsBefore(std::vector<Tall>::const_iterator at) const
{
    if (at == tall.cbegin())
        return 0;
    const Tall &before = *std::prev(at);
    // One is taken off because a tall line's first row is the step that any line has.
    return before.stepsBefore + before.rows - 1;
}

qsizetype ScrollSteps::valueOf(qsizetype line, int row) const
{
    const auto at = std::lower_bound(
        tall.cbegin(), tall.cend(), line, [](const Tall &t, qsizetype l) { return t.line < l; });
    // The row is clamped since it may lie beyond an estimated count.
    if (at != tall.cend() && at->line == line)
        return at->firstValue() + std::clamp<qsizetype>(row, 0, at->rows - 1);
    return line + stepsBefore(at);
}

ScrollSteps::Top ScrollSteps::topAt(qsizetype value) const
{
    // The last tall line that starts at or before the value: within its rows, or lines after it.
    const auto after = std::upper_bound(tall.cbegin(), tall.cend(), value,
        [](qsizetype v, const Tall &t) { return v < t.firstValue(); });
    if (after == tall.cbegin())
        return { value, 0 };
    const Tall &before = *std::prev(after);
    if (value < before.firstValue() + before.rows)
        return { before.line, int(value - before.firstValue()) };
    return { value - stepsBefore(after), 0 };
}
