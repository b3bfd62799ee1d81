#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

class QPaintDevice;

// Where each row of `text` starts when Qt's own text views break it at `width`: what the log
// view's rows are held to.
inline QList<int> rowStartsAsQtBreaks(
    const QString &text, const QFont &font, qreal width, const QPaintDevice *device = nullptr)
{
    QTextLayout layout(text, font, const_cast<QPaintDevice *>(device));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine())
        row.setLineWidth(width);
    layout.endLayout();
    QList<int> starts;
    for (int i = 0; i < layout.lineCount(); ++i)
        starts.append(layout.lineAt(i).textStart());
    return starts;
}
