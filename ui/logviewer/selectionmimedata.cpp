/*
 * Answers plain-text requests from the owner's current string until keep() stores a copy, and from
 * that copy afterwards.
 */
#include "selectionmimedata.h"

#include <QVariant>

namespace {

const QString PlainText = QStringLiteral("text/plain");

} // namespace

SelectionMimeData::SelectionMimeData(
    QObject *owner, const QString &text, qsizetype from, qsizetype to)
    : owner(owner)
    , text(&text)
    , from(from)
    , to(to)
{ }

void SelectionMimeData::keep()
{
    if (isKept)
        return;
    // Copy before setting the flag, or offeredText() would return the still empty kept.
    kept = offeredText();
    isKept = true;
}

QString SelectionMimeData::offeredText() const
{
    if (isKept)
        return kept;
    // The QPointer turns null once the owner is destroyed, so text, dangling by then, is not read.
    return owner ? text->mid(from, to - from) : QString();
}

QStringList SelectionMimeData::formats() const
{
    return { PlainText };
}

QVariant SelectionMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType != PlainText)
        return QMimeData::retrieveData(mimeType, type);
    return offeredText();
}
