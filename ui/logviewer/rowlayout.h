#pragma once

#include "linerows.h"

#include <memory>
#include <unordered_map>
#include <vector>

class LogText;
class QDeadlineTimer;
class QPaintDevice;

// The rows each line of a log is broken into at the view's width. A line is laid out once per
// width and font and kept while it is looked at, so keys, paints and appends reuse its rows.
// A huge line is laid out a piece at a time (LineRows): the view asks for more between events,
// and a line that grows or has text put into it keeps the pieces before the change.
class RowLayout final
{
public:
    explicit RowLayout(const LogText &text);
    ~RowLayout();

    // Lays lines out anew from now on when the font, the width or the device changed.
    void setFormat(const QFont &font, qreal width, const QPaintDevice *device);
    // Forgets every line: lines moved, so the numbers no longer name the same text.
    void invalidate();
    // The text was given `characters` at `position`, and with them `addedLines` line feeds: the
    // lines after it moved, and the line it went into keeps its rows before it.
    void inserted(qsizetype position, qsizetype characters, qsizetype addedLines);

    // The laid-out line; shared, so it stays valid while other lines are laid out.
    std::shared_ptr<const LineRows> line(qsizetype line) const;
    qreal height(qsizetype line) const;

    // Whether a line kept here is not laid out to its end yet.
    bool hasUnfinished() const;
    // A line laid out to its end, and the rows it really has.
    struct Finished
    {
        qsizetype line;
        int rows;
    };
    // The lines laid out to their end since they were last handed out here.
    std::vector<Finished> takeFinished();
    bool hasFinished() const;
    // Hands out a line, or every line, once more when it is laid out to its end.
    void recount(qsizetype line);
    void recountAll();
    // Lays out more of the unfinished lines, the latest looked at first, until the deadline.
    void layOutMore(const QDeadlineTimer &deadline);

private:
    struct Entry
    {
        qsizetype start;
        qsizetype length;
        // How much of the line is the text it was laid out from.
        qsizetype unchanged;
        quint64 lastUse;
        std::shared_ptr<const LineRows> rows;
        // Whether takeFinished() handed it out.
        bool counted = false;
    };

    Entry &entry(qsizetype line) const;
    bool isNewlyFinished(qsizetype line, const Entry &kept) const;
    void evict() const;

    const LogText &text;
    LineRows::Format format;
    mutable std::unordered_map<qsizetype, Entry> cache;
    mutable quint64 uses = 0;
    mutable qsizetype cachedCharacters = 0;
};
