/*
 * Has Qt look for names like :/i18n/corvane_de.qm, following the locale's UI languages.
 */
#include "catalogue.h"

#include <QLocale>
#include <QTranslator>

bool loadCatalogue(QTranslator &translator, const QLocale &locale)
{
    return translator.load(
        locale, QStringLiteral("corvane"), QStringLiteral("_"), QStringLiteral(":/i18n"));
}
