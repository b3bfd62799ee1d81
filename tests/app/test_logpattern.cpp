#include "ownedprocess.h"
#include "processsandbox.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString corvane = QStringLiteral(CORVANE_BINARY);

// A debug build records where each message comes from; other builds leave it to Qt's
// placeholders, as Qt's own release libraries always do.
constexpr bool recordsSourceLocation = CORVANE_RECORDS_SOURCE_LOCATION;

QByteArray lineContaining(OwnedProcess &child, const QByteArray &text)
{
    for (const QByteArray &line : child.errors().split('\n'))
        if (line.contains(text))
            return line;
    return {};
}

} // namespace

class TestLogPattern : public QObject
{
    Q_OBJECT

private slots:
    void warningLine_data();
    void warningLine();
};

void TestLogPattern::warningLine_data()
{
    QTest::addColumn<bool>("ownWarning");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("location");

    QTest::newRow("program's own warning")
        << true << QByteArray("Cannot listen on ")
        << (recordsSourceLocation ? QString(".*/app/singleapplication\\.cpp:([1-9][0-9]*)")
                                  : QString("unknown:0"));
    QTest::newRow("Qt's warning without a recorded location")
        << false << QByteArray("QStandardPaths: XDG_RUNTIME_DIR not set") << QString("unknown:0");
}

void TestLogPattern::warningLine()
{
    QFETCH(bool, ownWarning);
    QFETCH(QByteArray, message);
    QFETCH(QString, location);

    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QProcessEnvironment environment = sandbox.environment();
    if (ownWarning) {
        // A first instance crashes and a non-empty directory takes the place where it listened,
        // so the next instance cannot listen there and says so.
        OwnedProcess crashed;
        crashed.start(corvane, {}, environment);
        QTRY_VERIFY2_WITH_TIMEOUT(sandbox.socketsInRuntimeDir().size() == 1,
            qPrintable(crashed.describe()), Waits::ProgramStartMs);
        crashed.kill();
        const QString socket = sandbox.socketsInRuntimeDir().value(0);
        QVERIFY(QFile::remove(socket));
        QVERIFY(QDir().mkpath(socket + "/occupied"));
    } else {
        environment.remove("XDG_RUNTIME_DIR");
    }

    OwnedProcess program;
    program.start(corvane, {}, environment);
    QTRY_VERIFY2_WITH_TIMEOUT(!lineContaining(program, message).isEmpty(),
        qPrintable(program.describe()), Waits::ProgramStartMs);
    const QString line = QString::fromLocal8Bit(lineContaining(program, message));

    // The type, the location in brackets, then exactly two blanks before the message.
    const QRegularExpression pattern("^warning:\\[" + location + "\\]  "
        + QRegularExpression::escape(QString::fromLatin1(message)) + "\\S.*$");
    const QRegularExpressionMatch match = pattern.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));

    if (ownWarning && recordsSourceLocation) {
        // The line number is the one of the warning in the source, not some other line.
        QFile source(QStringLiteral(CORVANE_SOURCE_DIR "/app/singleapplication.cpp"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = source.readAll().split('\n');
        const int number = match.captured(1).toInt();
        QVERIFY(number <= lines.size());
        QVERIFY2(lines[number - 1].contains("qWarning"), lines[number - 1].constData());
    }
}

QTEST_GUILESS_MAIN(TestLogPattern)
#include "test_logpattern.moc"
