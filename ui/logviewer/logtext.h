#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The text of a log and an index of where each of its lines starts, so a line is found by its
// number or by a character position in it without looking at the text. Text is added at the end
// as the log grows, and put in at a position for a log whose beginning arrives after its end.
class LogText final
{
public:
    const QString &text() const { return all; }
    qsizetype size() const { return all.size(); }
    qsizetype lineCount() const { return starts.size(); }
    qsizetype lineStart(qsizetype line) const { return starts.at(line); }
    // Where a line ends, before its line feed.
    qsizetype lineEnd(qsizetype line) const;
    qsizetype lineLength(qsizetype line) const { return lineEnd(line) - lineStart(line); }
    QStringView lineText(qsizetype line) const;
    // The line a character position stands in; a line feed belongs to the line it ends.
    qsizetype lineOf(qsizetype position) const;

    // Room for this many characters, so a log whose size is known is copied only once.
    void reserve(qsizetype characters);
    void clear();
    void append(QStringView text);
    // Puts text in at a position; returns how many lines it added.
    qsizetype insert(qsizetype position, QStringView text);

private:
    QString all;
    // Index in `all` of the first character of every line; the first line starts at 0.
    QList<qsizetype> starts { 0 };
};
