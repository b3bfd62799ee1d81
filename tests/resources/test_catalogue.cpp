#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>

namespace {

// One message of a .ts file, as far as this suite needs it.
struct Message
{
    QString context;
    QString source;
    QString comment;
    QString type; // "unfinished", "vanished", "obsolete", or empty when finished
    QStringList translations; // one text, or one per plural form
    QStringList locations;
};

QString keyOf(const QString &context, const QString &source, const QString &comment)
{
    return context + QChar(0x1f) + source + QChar(0x1f) + comment;
}

// Reads a catalogue; an unreadable or malformed file fails the calling test.
bool readCatalogue(const QString &path, QList<Message> *messages, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("message"))
            messages->append(message);
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            message = Message();
            message.context = context;
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            message.comment = xml.readElementText();
        } else if (name == QLatin1String("location")) {
            message.locations.append(xml.attributes().value(QLatin1String("filename")).toString());
            xml.skipCurrentElement();
        } else if (name == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            const bool plural
                = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            if (!plural) {
                message.translations.append(xml.readElementText());
            } else {
                while (xml.readNextStartElement())
                    message.translations.append(xml.readElementText());
            }
        } else if (name != QLatin1String("TS") && name != QLatin1String("context")) {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("%1:%2: %3").arg(path).arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    return true;
}

// Texts the catalogue keeps without a Chinese translation on purpose: the program shows them as
// they are written. Anything else without a translation was forgotten.
struct Untranslated
{
    const char *context;
    const char *source;
};

const Untranslated deliberatelyUntranslated[] = {
    // A sign, the same in every language.
    { "Corvane", "+" },
    // The name the profile dialog gives the gateway's shared secret.
    { "ProfileManager", "Secret:" },
    // The credential store's failures; %1 is the store's own error text, which is English.
    { "KeyChainClass", "Read key failed: %1" },
    { "KeyChainClass", "Write key failed: %1" },
    { "KeyChainClass", "Delete key failed: %1" },
};

bool isDeliberatelyUntranslated(const QString &context, const QString &source)
{
    for (const Untranslated &text : deliberatelyUntranslated) {
        if (context == QLatin1String(text.context) && source == QLatin1String(text.source))
            return true;
    }
    return false;
}

// The %1 ... %99 a text fills in, sorted; a translation must keep every one of them.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d{1,2})"));
    QStringList found;
    for (const QRegularExpressionMatch &match : marker.globalMatch(text))
        found.append(match.captured());
    found.sort();
    return found;
}

} // namespace

// Every text the program asks to translate, in its code (tr(), translate(), QT_TRANSLATE_NOOP)
// and in its forms, has a finished Chinese translation in the catalogue, or is on the short list
// of texts kept in English on purpose. The texts come from the program's own sources, collected
// by lupdate when the suite is built.
class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void textsComeFromCodeAndForms();
    void everyTextIsTranslated_data();
    void everyTextIsTranslated();
    void deliberatelyUntranslatedTextsAreStillUsed();

private:
    QList<Message> fromSources;
    QHash<QString, Message> catalogue;
};

void TestCatalogue::initTestCase()
{
    QString error;
    QVERIFY2(
        readCatalogue(QStringLiteral(TEXTS_FROM_SOURCES), &fromSources, &error), qPrintable(error));
    QList<Message> catalogueMessages;
    QVERIFY2(
        readCatalogue(QStringLiteral(CATALOGUE), &catalogueMessages, &error), qPrintable(error));
    for (const Message &message : std::as_const(catalogueMessages)) {
        const QString key = keyOf(message.context, message.source, message.comment);
        QVERIFY2(!catalogue.contains(key), qPrintable("twice in the catalogue: " + message.source));
        catalogue.insert(key, message);
    }
}

void TestCatalogue::textsComeFromCodeAndForms()
{
    // Without this an empty or partial collection would pass every check below.
    bool fromCode = false;
    bool fromForm = false;
    for (const Message &message : std::as_const(fromSources)) {
        for (const QString &location : message.locations) {
            fromCode = fromCode || location.endsWith(QLatin1String(".cpp"));
            fromForm = fromForm || location.endsWith(QLatin1String(".ui"));
        }
    }
    QVERIFY2(fromCode, "no text was collected from the code");
    QVERIFY2(fromForm, "no text was collected from the forms");
}

void TestCatalogue::everyTextIsTranslated_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("comment");

    for (const Message &message : std::as_const(fromSources)) {
        QTest::addRow("%s: %s", qPrintable(message.context), qPrintable(message.source.left(60)))
            << message.context << message.source << message.comment;
    }
}

void TestCatalogue::everyTextIsTranslated()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, comment);

    const auto found = catalogue.constFind(keyOf(context, source, comment));
    QVERIFY2(found != catalogue.constEnd(),
        "missing from the catalogue; run: cmake --build build --target update_translations");
    const Message &entry = found.value();
    if (isDeliberatelyUntranslated(context, source)) {
        // Left out of the compiled catalogue, so the lookup falls back to the text itself.
        QCOMPARE(entry.type, QStringLiteral("unfinished"));
        QCOMPARE(entry.translations, QStringList { QString() });
        return;
    }
    QVERIFY2(entry.type.isEmpty(), qPrintable("marked " + entry.type + " in the catalogue"));
    QVERIFY(!entry.translations.isEmpty());
    for (const QString &translation : entry.translations) {
        QVERIFY2(!translation.isEmpty(), "the translation is empty");
        QCOMPARE(placeholders(translation), placeholders(source));
    }
}

void TestCatalogue::deliberatelyUntranslatedTextsAreStillUsed()
{
    // A text the program no longer shows must leave the list, or the list hides a new one.
    for (const Untranslated &text : deliberatelyUntranslated) {
        const bool used = std::any_of(
            fromSources.cbegin(), fromSources.cend(), [&text](const Message &message) {
                return message.context == QLatin1String(text.context)
                    && message.source == QLatin1String(text.source);
            });
        QVERIFY2(used, text.source);
    }
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
