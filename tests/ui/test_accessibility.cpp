#include "windowfixture.h"

#include "catalogue.h"
#include "corvane.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>

namespace {

const QString office = QStringLiteral("acc-office");
const QString tabBarName = QStringLiteral("qt_tabwidget_tabbar");

QString nameOf(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("<nothing>");
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// The caption a screen reader announces for a widget: the label that labels it, or else its own
// name, unless that name is merely its value (a host selector "named" by the profile it shows).
QString announcedCaption(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface)
        return QString();
    const QString name = iface->text(QAccessible::Name);
    // A name given on purpose stands, also where Qt reports it as the value too (lists, tables).
    if (!name.isEmpty() && name == widget->accessibleName())
        return name;
    const auto labels = iface->relations(QAccessible::Label);
    for (const auto &label : labels) {
        const QString caption = label.first->text(QAccessible::Name);
        if (!caption.isEmpty())
            return caption;
    }
    return name == iface->text(QAccessible::Value) ? QString() : name;
}

// Every widget a user can reach or press on the form: whatever takes focus, and every button,
// including those Qt puts inside other widgets (a line edit's clear button). Popups are windows
// of their own, and a widget with a focus proxy hands its focus on to that proxy.
QList<QWidget *> controlsOf(QWidget *form)
{
    QList<QWidget *> controls;
    const QList<QWidget *> widgets = form->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (widget->window() != form || widget->focusProxy() || widget->isHidden())
            continue;
        if (widget->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton *>(widget))
            controls.append(widget);
    }
    return controls;
}

// Runs `inside` on the modal dialog that `open` brings up, then presses Escape where the focus is,
// as a person closes a dialog. Returns what went wrong, or nothing.
QString whileModal(const std::function<void()> &open, const std::function<void(QDialog *)> &inside)
{
    QString fault = QStringLiteral("no dialog came up");
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        fault = QStringLiteral("the dialog did not take the keyboard focus");
        // A dialog that opens without taking the keyboard leaves the user typing elsewhere.
        const bool focused = QTest::qWaitFor([dialog] {
            const QWidget *focus = QApplication::focusWidget();
            return focus && focus->window() == dialog;
        });
        if (!focused) {
            dialog->reject();
            return;
        }
        inside(dialog);
        // Unless what ran inside has closed it already (a Save does).
        if (dialog->isVisible())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        fault = dialog->isVisible() ? QStringLiteral("Escape left the dialog open") : QString();
        // Never leave the suite hanging in a dialog that Escape did not close.
        if (dialog->isVisible())
            dialog->reject();
    });
    QWidget *below = QApplication::activeWindow();
    poll.start();
    open();
    poll.stop();
    // A window manager hands the activation back to the window below a closed dialog; the
    // offscreen platform has none, so the test does.
    if (below)
        QApplication::setActiveWindow(below);
    return fault;
}

// Tab (or Shift+Tab) pressed `presses` times from `first`, listing where the focus goes.
QStringList tabWalk(QWidget *first, int presses, bool backwards = false)
{
    first->setFocus(Qt::TabFocusReason);
    QStringList visited { nameOf(QApplication::focusWidget()) };
    for (int press = 0; press < presses; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
            backwards ? Qt::ShiftModifier : Qt::NoModifier);
        visited.append(nameOf(QApplication::focusWidget()));
    }
    return visited;
}

// Presses a button with the keyboard: Tab brings the focus, Space presses.
void pressByKeyboard(QWidget *button)
{
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
}

} // namespace

// What a keyboard-only or screen-reader user meets in the main window and its dialogs.
class TestAccessibility : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fixture;

    void selectTabByKeyboard(int index);
    void connectByKeyboard();
    // Opens the named form the way a user does and runs `inside` on it; returns what went wrong.
    QString inForm(const QString &form, const std::function<void(QWidget *)> &inside);
    static void formsTable();

private slots:
    void init();
    void cleanup() { fixture.reset(); }

    void everyControlIsAnnounced_data() { formsTable(); }
    void everyControlIsAnnounced();
    void accessibleTextsAreTranslated_data() { formsTable(); }
    void accessibleTextsAreTranslated();
    void profileButtonSaysWhatItDoes();
    void statusValuesAreAnnouncedWithTheirCaptions();
    void tabWalkFollowsTheVisualOrder_data();
    void tabWalkFollowsTheVisualOrder();
    void aboutButtonsTakeNoFocusFromAClick_data();
    void aboutButtonsTakeNoFocusFromAClick();
    void keyboardAloneAddsAProfileConnectsAndReadsTheLog();
};

void TestAccessibility::init()
{
    fixture = std::make_unique<WindowFixture>();
    const QJsonObject settings { { QStringLiteral("minimize"), false } };
    QVERIFY(fixture->startLinked(
        { { office, profile(QStringLiteral("vpn.office.example")) } }, settings));
    QVERIFY(writeFile(
        fixture->env.tempPath(QStringLiteral("morvix.log")), "agent started\nlistening\n"));
    QApplication::setActiveWindow(fixture->window.get());
    QVERIFY(QTest::qWaitForWindowActive(fixture->window.get()));
}

void TestAccessibility::selectTabByKeyboard(int index)
{
    auto *tabBar = fixture->widget<QTabBar>(tabBarName);
    tabBar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tabBar, Qt::Key_Home);
    for (int step = 0; step < index; ++step)
        QTest::keyClick(tabBar, Qt::Key_Right);
    QCOMPARE(tabBar->currentIndex(), index);
}

void TestAccessibility::connectByKeyboard()
{
    auto *otp = fixture->widget<QLineEdit>(QStringLiteral("lineEditOTP"));
    otp->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(otp, QStringLiteral("123456"));
    QTest::keyClick(otp, Qt::Key_Return);
    // The first status of a tunnel enables Details.
    QTRY_VERIFY(fixture->widget(QStringLiteral("buttonDetails"))->isEnabled());
}

QString TestAccessibility::inForm(const QString &form, const std::function<void(QWidget *)> &inside)
{
    if (form == QLatin1String("main window")) {
        inside(fixture->window.get());
        return QString();
    }
    if (form.startsWith(QLatin1String("Profile Manager"))) {
        const bool afterNew = form.endsWith(QLatin1String("after New"));
        return whileModal(
            [this] { pressByKeyboard(fixture->widget(QStringLiteral("buttonProfile"))); },
            [&](QDialog *dialog) {
                if (afterNew) {
                    // Selecting a profile switches the name's clear button off; New brings it back.
                    QTest::keyClick(
                        dialog->findChild<QWidget *>(QStringLiteral("listProfile")), Qt::Key_Home);
                    pressByKeyboard(dialog->findChild<QWidget *>(QStringLiteral("buttonNew")));
                }
                inside(dialog);
            });
    }
    if (form == QLatin1String("Detail dialog")) {
        connectByKeyboard();
        selectTabByKeyboard(1);
        return whileModal(
            [this] { pressByKeyboard(fixture->widget(QStringLiteral("buttonDetails"))); },
            [&](QDialog *dialog) { inside(dialog); });
    }
    const QString opener = form == QLatin1String("log viewer")
        ? QStringLiteral("buttonViewLog")
        : QStringLiteral("buttonSecurityTips");
    selectTabByKeyboard(3);
    return whileModal([this, opener] { pressByKeyboard(fixture->widget(opener)); },
        [&](QDialog *dialog) { inside(dialog); });
}

void TestAccessibility::formsTable()
{
    QTest::addColumn<QString>("form");
    // The translation context of the form's own texts.
    QTest::addColumn<QString>("context");

    QTest::newRow("main window") << "main window"
                                 << "Corvane";
    QTest::newRow("Profile Manager") << "Profile Manager"
                                     << "ProfileManager";
    QTest::newRow("Profile Manager after New") << "Profile Manager after New"
                                               << "ProfileManager";
    QTest::newRow("Detail dialog") << "Detail dialog"
                                   << "DetailDialog";
    QTest::newRow("log viewer") << "log viewer"
                                << "Corvane";
    QTest::newRow("security tips viewer") << "security tips viewer"
                                          << "Corvane";
}

void TestAccessibility::everyControlIsAnnounced()
{
    QFETCH(QString, form);

    // The status line speaks its own message; it is checked once it shows one.
    QTRY_VERIFY(!fixture->widget<QLabel>(QStringLiteral("statusBar"))->text().isEmpty());
    QStringList mute;
    int checked = 0;
    const QString fault = inForm(form, [&](QWidget *shown) {
        const QList<QWidget *> controls = controlsOf(shown);
        for (QWidget *control : controls) {
            ++checked;
            if (announcedCaption(control).isEmpty())
                mute.append(
                    nameOf(control) + QStringLiteral(" in ") + nameOf(control->parentWidget()));
        }
    });
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(checked > 0);
    QVERIFY2(
        mute.isEmpty(), qPrintable(QStringLiteral("announced without a name: ") + mute.join(", ")));
}

void TestAccessibility::accessibleTextsAreTranslated()
{
    QFETCH(QString, form);
    QFETCH(QString, context);

    QTranslator catalogue;
    QVERIFY(loadCatalogue(catalogue, QLocale(QStringLiteral("zh_CN"))));
    QStringList texts;
    const QString fault = inForm(form, [&](QWidget *shown) {
        const QList<QWidget *> widgets = shown->findChildren<QWidget *>();
        for (QWidget *child : widgets) {
            // Dialogs of their own are rows of their own; the tab bar's scroll arrows are named
            // and translated by Qt.
            if (child->window() != shown || qobject_cast<QTabBar *>(child->parentWidget()))
                continue;
            texts << child->accessibleName() << child->accessibleDescription();
        }
    });
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    texts.removeAll(QString());
    texts.removeDuplicates();
    QVERIFY2(!texts.isEmpty(), "the form sets no accessible text of its own");
    QStringList untranslated;
    for (const QString &text : std::as_const(texts)) {
        if (catalogue.translate(qPrintable(context), qPrintable(text)).isEmpty())
            untranslated.append(text);
    }
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(" | ")));
}

void TestAccessibility::profileButtonSaysWhatItDoes()
{
    // "+" alone is read as "plus".
    QAccessibleInterface *button
        = QAccessible::queryAccessibleInterface(fixture->widget(QStringLiteral("buttonProfile")));
    QVERIFY(button);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Manage profiles"));
    QCOMPARE(button->text(QAccessible::Description),
        QStringLiteral("Create, edit or delete connection profiles"));
    // Nothing changes on screen.
    QCOMPARE(fixture->widget<QAbstractButton>(QStringLiteral("buttonProfile"))->text(),
        QStringLiteral("+"));
}

void TestAccessibility::statusValuesAreAnnouncedWithTheirCaptions()
{
    connectByKeyboard();

    // Each value is read as its own text together with the caption beside it, row by row.
    const auto checkRows = [](QLayout *captions, QLayout *values) {
        QVERIFY(captions && values);
        QCOMPARE(captions->count(), values->count());
        for (int row = 0; row < values->count(); ++row) {
            auto *caption = qobject_cast<QLabel *>(captions->itemAt(row)->widget());
            auto *value = qobject_cast<QLabel *>(values->itemAt(row)->widget());
            QVERIFY(caption && value);
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(value);
            QCOMPARE(iface->text(QAccessible::Name), value->text());
            QCOMPARE(announcedCaption(value), caption->text());
        }
    };
    QTRY_VERIFY(!fixture->widget<QLabel>(QStringLiteral("labelServerAddress"))->text().isEmpty());
    checkRows(fixture->widget<QLayout>(QStringLiteral("verticalLayout_2")),
        fixture->widget<QLayout>(QStringLiteral("verticalLayout_3")));
    if (QTest::currentTestFailed())
        return;

    // The counters of the Detail dialog, each laid out as caption then value.
    selectTabByKeyboard(1);
    const QString fault
        = whileModal([this] { pressByKeyboard(fixture->widget(QStringLiteral("buttonDetails"))); },
            [&](QDialog *dialog) {
                auto *sent = dialog->findChild<QLabel *>(QStringLiteral("labelBytesSent"));
                QTRY_VERIFY(!sent->text().isEmpty());
                for (const char *row : { "horizontalLayout", "horizontalLayout_2" }) {
                    auto *layout = dialog->findChild<QLayout *>(QLatin1String(row));
                    QVERIFY(layout);
                    QCOMPARE(layout->count(), 2);
                    auto *caption = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
                    auto *value = qobject_cast<QLabel *>(layout->itemAt(1)->widget());
                    QVERIFY(caption && value);
                    QCOMPARE(announcedCaption(value), caption->text());
                }
            });
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestAccessibility::tabWalkFollowsTheVisualOrder_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("order");

    // Top to bottom, left to right; on the main window the tab bar closes the round.
    QTest::newRow("Gateway: host, +, OTP, Connect")
        << "main window" << 0 << false
        << QStringList { "comboBoxHost", "buttonProfile", "lineEditOTP", "buttonConnect",
               tabBarName };
    QTest::newRow("Status with a tunnel up: Details")
        << "main window" << 1 << true << QStringList { "buttonDetails", tabBarName };
    QTest::newRow("Setting: the seven options")
        << "main window" << 2 << false
        << QStringList { "checkBoxAutoLogin", "checkBoxMinimize", "checkBoxBlock", "checkBoxDebug",
               "checkBoxCiscoCompat", "checkBoxDtls", "checkBoxLang", tabBarName };
    QTest::newRow("About: both viewer buttons")
        << "main window" << 3 << false
        << QStringList { "buttonViewLog", "buttonSecurityTips", tabBarName };
    QTest::newRow("Profile Manager, new profile")
        << "Profile Manager" << -1 << false
        << QStringList { "listProfile", "lineEditName", "lineEditHost", "lineEditUsername",
               "lineEditPassword", "lineEditGroup", "lineEditSecretkey", "buttonSave" };
    QTest::newRow("Profile Manager, a profile selected")
        << "Profile Manager selected" << -1 << false
        << QStringList { "listProfile", "lineEditHost", "lineEditUsername", "lineEditPassword",
               "lineEditGroup", "lineEditSecretkey", "buttonNew", "buttonDelete", "buttonSave" };
    QTest::newRow("Detail dialog: excluded, then secured routes")
        << "Detail dialog" << -1 << true << QStringList { "tableExcluded", "tableSecured" };
}

void TestAccessibility::tabWalkFollowsTheVisualOrder()
{
    QFETCH(QString, form);
    QFETCH(int, tab);
    QFETCH(bool, connected);
    QFETCH(QStringList, order);

    if (connected && form != QLatin1String("Detail dialog"))
        connectByKeyboard();
    if (tab >= 0)
        selectTabByKeyboard(tab);

    // Round and round: Tab visits every control once and comes back, Shift+Tab retraces it.
    QStringList forwards = order;
    forwards.append(order.first());
    QStringList backwards = forwards;
    std::reverse(backwards.begin(), backwards.end());
    const int presses = int(order.size());
    const QString fault = inForm(form, [&](QWidget *shown) {
        if (form.endsWith(QLatin1String("selected"))) {
            QTest::keyClick(
                shown->findChild<QWidget *>(QStringLiteral("listProfile")), Qt::Key_Home);
            QVERIFY(!shown->findChild<QWidget *>(QStringLiteral("lineEditName"))->isEnabled());
        }
        auto *first = shown->findChild<QWidget *>(order.first());
        QVERIFY(first);
        QCOMPARE(tabWalk(first, presses), forwards);
        QCOMPARE(tabWalk(first, presses, true), backwards);
    });
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestAccessibility::aboutButtonsTakeNoFocusFromAClick_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Connection logs") << "buttonViewLog";
    QTest::newRow("Security tips") << "buttonSecurityTips";
}

void TestAccessibility::aboutButtonsTakeNoFocusFromAClick()
{
    QFETCH(QString, button);

    selectTabByKeyboard(3);
    auto *tabBar = fixture->widget<QTabBar>(tabBarName);
    QCOMPARE(QApplication::focusWidget(), tabBar);
    const QString fault
        = whileModal([&] { QTest::mouseClick(fixture->widget(button), Qt::LeftButton); },
            [&](QDialog *) { QCOMPARE(fixture->window->focusWidget(), tabBar); });
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Back in the window, the focus is where it was before the click.
    QTRY_COMPARE(QApplication::focusWidget(), tabBar);
    QVERIFY(!fixture->widget(button)->hasFocus());
}

void TestAccessibility::keyboardAloneAddsAProfileConnectsAndReadsTheLog()
{
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    const auto focused = [] { return nameOf(QApplication::focusWidget()); };

    // From the OTP field, where the window starts, back to "+", and into the Profile Manager.
    QCOMPARE(focused(), QStringLiteral("lineEditOTP"));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), QStringLiteral("buttonProfile"));
    QString fault = whileModal([&] { press(Qt::Key_Space); },
        [&](QDialog *) {
            QCOMPARE(focused(), QStringLiteral("listProfile"));
            press(Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("acc-home"));
            press(Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("vpn.home.example"));
            press(Qt::Key_Tab);
            QCOMPARE(announcedCaption(QApplication::focusWidget()), QStringLiteral("Username:"));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bob"));
            // Enter saves, which closes the dialog.
            press(Qt::Key_Return);
        });
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QTRY_COMPARE(focused(), QStringLiteral("buttonProfile"));

    // Choose the new profile (first in sorted order), type the OTP and connect with Enter.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), QStringLiteral("comboBoxHost"));
    press(Qt::Key_Home);
    QCOMPARE(fixture->widget<QComboBox>(QStringLiteral("comboBoxHost"))->currentText(),
        QStringLiteral("acc-home"));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("lineEditOTP"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("424242"));
    press(Qt::Key_Return);
    QVERIFY(fixture->waitForRequests(QStringLiteral("connect"), 1));
    const QJsonObject params = fixture->requests(QStringLiteral("connect")).first().params;
    QCOMPARE(params.value(QStringLiteral("host")).toString(), QStringLiteral("vpn.home.example"));
    QCOMPARE(params.value(QStringLiteral("username")).toString(), QStringLiteral("bob"));

    // Ctrl+Tab turns to the Status tab, where each value is read with its caption.
    auto *tabs = fixture->widget<QTabWidget>(QStringLiteral("tabWidget"));
    press(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 1);
    auto *server = fixture->widget<QLabel>(QStringLiteral("labelServerAddress"));
    QTRY_VERIFY(!server->text().isEmpty());
    QCOMPARE(announcedCaption(server), QStringLiteral("Server Address:"));

    // On to About, Tab to "Connection logs"; Space opens the log with its text in focus.
    press(Qt::Key_Tab, Qt::ControlModifier);
    press(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 3);
    for (int tries = 0; tries < 5 && focused() != QLatin1String("buttonViewLog"); ++tries)
        press(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("buttonViewLog"));
    fault = whileModal([&] { press(Qt::Key_Space); },
        [&](QDialog *) {
            QAccessibleInterface *text
                = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            QVERIFY(text && text->textInterface());
            QCOMPARE(text->text(QAccessible::Name), QStringLiteral("Log Viewer"));
            QVERIFY(text->textInterface()
                        ->text(0, text->textInterface()->characterCount())
                        .contains(QStringLiteral("listening")));
        });
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Back to Gateway, where Connect has become Disconnect.
    for (int step = 0; step < 3; ++step)
        press(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tabs->currentIndex(), 0);
    for (int tries = 0; tries < 5 && focused() != QLatin1String("buttonConnect"); ++tries)
        press(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("buttonConnect"));
    press(Qt::Key_Space);
    QVERIFY(fixture->waitForRequests(QStringLiteral("disconnect"), 1));
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
