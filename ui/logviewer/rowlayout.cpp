/*
 * Keeps the rows of recently used lines in a cache keyed by line number. line() and height() go
 * through entry(), which compares a kept line's start and length with the text and then reuses its
 * rows, extends them from the unchanged part or lays the line out anew. Unfinished lines are
 * carried on by layOutMore(), and takeFinished() hands out their real row counts once they are
 * complete. cachedCharacters must follow the kept lengths through these changes, since evict()
 * relies on it.
 */
#include "rowlayout.h"

#include "logtext.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <vector>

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
    // Clamped before the comparison, so widths of 0 and 0.5 both count as 1 and do not discard the
    // rows.
    newWidth = std::max<qreal>(1, newWidth);
    if (newFont == format.font && newWidth == format.width && newDevice == format.device)
        return;
    format = { newFont, newWidth, newDevice };
    invalidate();
}

void RowLayout::invalidate()
{
    cache.clear();
    cachedCharacters = 0;
}

void RowLayout::inserted(qsizetype position, qsizetype characters, qsizetype addedLines)
{
    const qsizetype changed = text.lineOf(position);
    // The entries go into a new map because renumbering in place could run into a line that has
    // not been moved yet.
    std::unordered_map<qsizetype, Entry> moved;
    moved.reserve(cache.size());
    for (auto &[line, kept] : cache) {
        // Takes the smallest value over several insertions: text put in at 100 in a line starting
        // at 90 leaves at most 10 characters unchanged, and a later insertion at 95 lowers that to
        // 5.
        if (line == changed)
            kept.unchanged = std::min(kept.unchanged, position - kept.start);
        // The start moves along with the text, so entry() still finds a match and reuses the rows
        // of later lines.
        if (line > changed)
            kept.start += characters;
        moved.emplace(line > changed ? line + addedLines : line, std::move(kept));
    }
    cache = std::move(moved);
}

std::shared_ptr<const LineRows> RowLayout::line(qsizetype line) const
{
    return entry(line).rows;
}

qreal RowLayout::height(qsizetype line) const
{
    return entry(line).rows->height();
}

bool RowLayout::hasUnfinished() const
{
    return std::any_of(cache.cbegin(), cache.cend(),
        [](const auto &kept) { return !kept.second.rows->isComplete(); });
}

std::vector<RowLayout::Finished> RowLayout::takeFinished()
{
    std::vector<Finished> finished;
    for (auto &[line, kept] : cache) {
        if (isNewlyFinished(line, kept)) {
            // Marks the count as delivered; it is handed out again after recount(), recountAll()
            // or a new layout of the line.
            kept.counted = true;
            finished.push_back({ line, kept.rows->lineCount() });
        }
    }
    return finished;
}

bool RowLayout::hasFinished() const
{
    return std::any_of(cache.cbegin(), cache.cend(),
        [this](const auto &kept) { return isNewlyFinished(kept.first, kept.second); });
}

bool RowLayout::isNewlyFinished(qsizetype line, const Entry &kept) const
{
    // A line whose text changed since it was laid out is laid out anew when next asked for.
    const bool current = line < text.lineCount() && kept.start == text.lineStart(line)
        && kept.length == text.lineLength(line);
    return current && !kept.counted && kept.rows->isComplete();
}

void RowLayout::recount(qsizetype line)
{
    const auto found = cache.find(line);
    if (found != cache.end())
        found->second.counted = false;
}

void RowLayout::recountAll()
{
    for (auto &kept : cache)
        kept.second.counted = false;
}

void RowLayout::layOutMore(const QDeadlineTimer &deadline)
{
    // Pointers to the entries stay valid here, as nothing is added to or removed from the cache
    // during the loop.
    std::vector<Entry *> unfinished;
    for (auto &kept : cache)
        if (!kept.second.rows->isComplete())
            unfinished.push_back(&kept.second);
    std::sort(unfinished.begin(), unfinished.end(),
        [](const Entry *a, const Entry *b) { return a->lastUse > b->lastUse; });
    for (Entry *kept : unfinished) {
        // Checked before each line, so lines not reached stay unfinished for a later call.
        if (deadline.hasExpired())
            break;
        kept->rows->layOutMore(deadline);
    }
}

RowLayout::Entry &RowLayout::entry(qsizetype line) const
{
    const qsizetype start = text.lineStart(line);
    const qsizetype length = text.lineLength(line);
    auto found = cache.find(line);
    if (found != cache.end() && (found->second.start != start || found->second.length != length)) {
        Entry &kept = found->second;
        // Adds just the difference, and must come before the kept length is overwritten: growing
        // from 100 to 130 adds 30.
        cachedCharacters += length - kept.length;
        // A line that grew, as the last line does while the log is appended to, or that had
        // text put into it, keeps its rows before the change.
        kept.rows = kept.start == start
            ? std::make_shared<const LineRows>(text.lineText(line).toString(), *kept.rows,
                std::min(kept.unchanged, std::min(kept.length, length)))
            : std::make_shared<const LineRows>(text.lineText(line).toString(), format);
        // The rows now match the present text, so the entry is wholly unchanged again, and its new
        // row count has still to be handed out.
        kept.start = start;
        kept.length = kept.unchanged = length;
        kept.counted = false;
    }
    if (found == cache.end()) {
        // Makes room before adding, so the new line cannot be the one dropped. A line of 20
        // million characters is therefore kept despite the limit, until another line is added.
        evict();
        auto rows = std::make_shared<const LineRows>(text.lineText(line).toString(), format);
        found
            = cache.emplace(line, Entry { start, length, length, 0, std::move(rows), false }).first;
        cachedCharacters += length;
    }
    // A rising counter orders the entries by use, for evict() and layOutMore().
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
        // Rows a caller still holds outlive this, since the pointer is shared; a reference from
        // entry() does not.
        cache.erase(oldest);
    }
}
