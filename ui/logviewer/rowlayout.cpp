#include "rowlayout.h"

#include "logtext.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace {

// Lines kept laid out: more than a tall view shows, and a few huge lines at most.
constexpr size_t MaxCachedLines = 1024;
constexpr qsizetype MaxCachedCharacters = 16 << 20;

} // namespace

RowLayout::RowLayout(const LogText &text)
    : text(text)
{ }

RowLayout::~RowLayout() = default;

void RowLayout::setFormat(const QFont &newFont, qreal newWidth, const QPaintDevice *newDevice)
{
    newWidth = std::max<qreal>(1, newWidth);
    if (newFont == font && newWidth == width && newDevice == device)
        return;
    font = newFont;
    width = newWidth;
    device = newDevice;
    invalidate();
}

void RowLayout::invalidate()
{
    cache.clear();
    cachedCharacters = 0;
}

std::shared_ptr<const QTextLayout> RowLayout::line(qsizetype line) const
{
    return entry(line).layout;
}

qreal RowLayout::height(qsizetype line) const
{
    return entry(line).height;
}

const RowLayout::Entry &RowLayout::entry(qsizetype line) const
{
    const qsizetype start = text.lineStart(line);
    const qsizetype length = text.lineLength(line);
    auto found = cache.find(line);
    // A line that grew since, as the last line does while the log is appended to, is laid out
    // again.
    if (found != cache.end() && (found->second.start != start || found->second.length != length)) {
        cachedCharacters -= found->second.length;
        cache.erase(found);
        found = cache.end();
    }
    if (found == cache.end()) {
        evict();
        auto layout = make(line);
        const qreal height = layout->boundingRect().height();
        found = cache.emplace(line, Entry { start, length, height, 0, std::move(layout) }).first;
        cachedCharacters += length;
    }
    found->second.lastUse = ++uses;
    return found->second;
}

void RowLayout::evict() const
{
    while (!cache.empty()
        && (cache.size() >= MaxCachedLines || cachedCharacters > MaxCachedCharacters)) {
        const auto oldest = std::min_element(cache.cbegin(), cache.cend(),
            [](const auto &a, const auto &b) { return a.second.lastUse < b.second.lastUse; });
        cachedCharacters -= oldest->second.length;
        cache.erase(oldest);
    }
}

std::shared_ptr<const QTextLayout> RowLayout::make(qsizetype line) const
{
    auto layout = std::make_shared<QTextLayout>(text.lineText(line).toString(), font, device);
    const QString &source = layout->text();
    layout->setCacheEnabled(true);
    QTextOption wordWrap;
    wordWrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextOption anyWrap = wordWrap;
    anyWrap.setWrapMode(QTextOption::WrapAnywhere);
    // Qt looks for a row's break point up to the next place the line may break, however far,
    // and falls back to breaking anywhere when none fits: on a long token it measures the rest
    // of the token for every row. A row that starts further from the next break point than any
    // row can hold is broken anywhere at once, which is where Qt's fallback would break it.
    const int mostPerRow = std::max(
        256, int(4 * width / std::max<qreal>(1, QFontMetricsF(font, device).averageCharWidth())));
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, source);
    qsizetype nextBreak = 0;
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        const int start = row.textStart();
        while (nextBreak >= 0 && nextBreak <= start) {
            breaks.setPosition(int(nextBreak));
            nextBreak = breaks.toNextBoundary();
        }
        const qsizetype breakAt = nextBreak < 0 ? source.size() : nextBreak;
        // Qt reads the wrap mode for every row it lays out.
        layout->setTextOption(breakAt - start > mostPerRow ? anyWrap : wordWrap);
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    layout->setTextOption(wordWrap);
    return layout;
}
