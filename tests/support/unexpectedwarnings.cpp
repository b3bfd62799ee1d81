/*
 * The negative lookahead spares one exact message; any other warning matches and fails.
 */
#include "unexpectedwarnings.h"

#include <QRegularExpression>
#include <QTest>

void failOnUnexpectedWarning()
{
    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("^(?!This plugin does not support propagateSizeHints\\(\\)$)")));
}
