/*
 * Checks the error and tips boxes as a user would meet them, by opening each through its public
 * function and reading the real widget. The boxes are modal, so the opening call blocks until the
 * box is closed; a timer started beforehand therefore does the looking and the clicking from
 * inside that call. What it saw is copied into a plain record, which the test compares with the
 * expected row afterwards. Each box is tried with and without a parent window.
 */
#include "messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

using Show = std::function<void(const QString &, QWidget *)>;

// A snapshot of the box, taken while it is open, because the comparisons run after it has closed.
// With no modal box found, `seen` stays false.
struct SeenBox
{
    bool seen = false;
    bool modal = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QWidget *parent = nullptr;
    QList<QMessageBox::StandardButton> buttons;
};

// Calls `show` and, from the event loop it runs, records the box it opened and closes it with
// OK, as the user would.
SeenBox openAndClose(const Show &show, const QString &text, QWidget *parent)
{
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    // The timer must be running before `show` is called, since control comes back here only
    // through the box's own event loop. Ticks before the box is active find nothing and simply
    // wait for the next.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&seen, &poll] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        // Everything is read before the click, which ends the box. The button list starts empty
        // and is filled from the box's real buttons below.
        seen = { true, box->isModal(), box->icon(), box->windowTitle(), box->text(),
            box->textFormat(), box->parentWidget(), {} };
        for (QAbstractButton *button : box->buttons())
            seen.buttons << box->standardButton(button);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll.start();
    show(text, parent);
    return seen;
}

} // namespace

// Lets a callable be a test data column, which has to be a type known to QVariant.
Q_DECLARE_METATYPE(Show)

class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void box_data();
    void box();
};

void TestMessageBox::box_data()
{
    QTest::addColumn<Show>("show");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("withParent");

    const Show error = [](const QString &text, QWidget *parent) { showError(text, parent); };
    const Show tips = [](const QString &text, QWidget *parent) { showTips(text, parent); };
    QTest::newRow("error box on its own") << error << QMessageBox::Critical << "Error" << false;
    QTest::newRow("error box over a window") << error << QMessageBox::Critical << "Error" << true;
    QTest::newRow("tips box on its own") << tips << QMessageBox::Information << "Tips" << false;
    QTest::newRow("tips box over a window") << tips << QMessageBox::Information << "Tips" << true;
}

void TestMessageBox::box()
{
    QFETCH(Show, show);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, title);
    QFETCH(bool, withParent);

    QWidget window;
    if (withParent) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Texts can come from the agent, so markup in them must be shown, not rendered.
    const QString text = "Gateway said: <a href=\"https://example.org\">click</a> & <b>retry</b>";
    const SeenBox seen = openAndClose(show, text, withParent ? &window : nullptr);

    QVERIFY(seen.seen);
    QVERIFY(seen.modal);
    QCOMPARE(seen.icon, icon);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.parent, withParent ? &window : nullptr);
    QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton> { QMessageBox::Ok });
    // The box is gone once the call returns.
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestMessageBox)
#include "test_messagebox.moc"
