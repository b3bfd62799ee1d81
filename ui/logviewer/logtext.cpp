#include "logtext.h"

#include <algorithm>
#include <cstring>

namespace {

// Adds where the lines after each line feed of `text` start, `text` standing at `base`.
void addLineStarts(QList<qsizetype> *starts, QStringView text, qsizetype base)
{
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0;
         at = text.indexOf(QLatin1Char('\n'), at + 1))
        starts->append(base + at + 1);
}

} // namespace

qsizetype LogText::lineEnd(qsizetype line) const
{
    return line + 1 < starts.size() ? starts.at(line + 1) - 1 : all.size();
}

QStringView LogText::lineText(qsizetype line) const
{
    return QStringView(all).mid(lineStart(line), lineLength(line));
}

qsizetype LogText::lineOf(qsizetype position) const
{
    return std::upper_bound(starts.cbegin(), starts.cend(), position) - starts.cbegin() - 1;
}

void LogText::reserve(qsizetype characters)
{
    all.reserve(characters);
}

void LogText::clear()
{
    all = QString();
    starts = { 0 };
}

void LogText::append(QStringView text)
{
    const qsizetype base = all.size();
    all.append(text);
    addLineStarts(&starts, text, base);
}

qsizetype LogText::insert(qsizetype position, QStringView inserted)
{
    // Lines that start after the position move down by the inserted text; a line starting right
    // at it now starts with the inserted text, its old start comes back through a line feed.
    const auto firstMoved = std::upper_bound(starts.cbegin(), starts.cend(), position);
    const qsizetype moved = firstMoved - starts.cbegin();
    QList<qsizetype> added;
    addLineStarts(&added, inserted, position);
    // Grown at its end and the text after the position moved by hand: QString::insert would
    // move the whole text to make room at the front of its buffer, and a big log is then copied.
    const qsizetype moving = all.size() - position;
    all.resize(all.size() + inserted.size());
    QChar *data = all.data();
    std::memmove(data + position + inserted.size(), data + position, moving * sizeof(QChar));
    std::copy(inserted.cbegin(), inserted.cend(), data + position);
    for (qsizetype line = moved; line < starts.size(); ++line)
        starts[line] += inserted.size();
    starts.insert(moved, added.size(), 0);
    std::copy(added.cbegin(), added.cend(), starts.begin() + moved);
    return added.size();
}
