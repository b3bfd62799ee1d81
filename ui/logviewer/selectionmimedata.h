#pragma once

#include <QMimeData>
#include <QPointer>
#include <QString>

// A stretch of a widget's text offered to other programs, copied only when one of them asks for
// it: selecting with shift and the keys offers a selection on every key, and a big log's text
// would otherwise be copied each time.
class SelectionMimeData final : public QMimeData
{
    Q_OBJECT

public:
    // Offers [from, to) of `text`, which `owner` keeps and must keep in place while it lives.
    SelectionMimeData(QObject *owner, const QString &text, qsizetype from, qsizetype to);

    // Takes a copy of what is offered: the owner is about to move or drop its text.
    void keep();

    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QString offeredText() const;

    QPointer<QObject> owner;
    // Points into the owner's text while it lives: holding a reference to the string would make
    // the owner's next append copy all of it.
    const QString *text;
    qsizetype from;
    qsizetype to;
    QString kept;
    bool isKept = false;
};
