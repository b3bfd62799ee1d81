#pragma once

#include <QFont>

#include <memory>
#include <unordered_map>

class LogText;
class QPaintDevice;
class QTextLayout;

// The rows each line of a log is broken into at the view's width. A line is laid out once per
// width and font and kept while it is looked at, so keys, paints and appends reuse its rows.
// A line without break points is broken at the width as a plain text edit breaks it, in time
// that grows with the line, not with its square.
class RowLayout final
{
public:
    explicit RowLayout(const LogText &text);
    ~RowLayout();

    // Lays lines out anew from now on when the font, the width or the device changed.
    void setFormat(const QFont &font, qreal width, const QPaintDevice *device);
    // Forgets every line: lines moved, so the numbers no longer name the same text.
    void invalidate();

    // The laid-out line; shared, so it stays valid while other lines are laid out.
    std::shared_ptr<const QTextLayout> line(qsizetype line) const;
    qreal height(qsizetype line) const;

private:
    struct Entry
    {
        qsizetype start;
        qsizetype length;
        qreal height;
        quint64 lastUse;
        std::shared_ptr<const QTextLayout> layout;
    };

    const Entry &entry(qsizetype line) const;
    std::shared_ptr<const QTextLayout> make(qsizetype line) const;
    void evict() const;

    const LogText &text;
    QFont font;
    qreal width = 1;
    const QPaintDevice *device = nullptr;
    mutable std::unordered_map<qsizetype, Entry> cache;
    mutable quint64 uses = 0;
    mutable qsizetype cachedCharacters = 0;
};
