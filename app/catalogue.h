#pragma once

class QLocale;
class QTranslator;

// Loads the program's own translations for the locale from the catalogue built into the program;
// false when there are none for it.
bool loadCatalogue(QTranslator &translator, const QLocale &locale);
