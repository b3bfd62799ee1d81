/*
 * Checks the widget tree that the form's setupUi builds, and then the real Corvane window. Most
 * tests are table-driven: a _data method fills the rows, and Qt Test runs the method of the same
 * name once per row, with init() first to rebuild the tree behind the shared window and form
 * members. The structural tests find items by object name, or by position through the form's
 * pointers, and compare them with the row. windowSetup and slotsReachTheirButtons leave that tree
 * alone: each creates a TestEnvironment, sets the global configManager and then constructs a
 * Corvane of its own.
 */
#include "ui_corvane.h"

#include "configmanager.h"
#include "corvane.h"
#include "globals.h"
#include "testenvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QMetaMethod>
#include <QScreen>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// The value column of the Status tab. objectNames_data makes a row of each name and checks only
// that the label is in verticalLayout_3; its position there is pinned by statusRows.
const QStringList valueLabels { "labelChannelType", "labelTlsCipherSuite", "labelDtlsCipherSuite",
    "labelDTLSPort", "labelServerAddress", "labelLocalAddress", "labelVPNAddress", "labelMTU",
    "labelDNS" };

// Where the form put an item: a widget or layout in a layout, a page in the tab widget, or the
// window's own layout.
bool holds(QObject *container, QObject *item)
{
    if (auto *layout = qobject_cast<QLayout *>(container)) {
        // A widget's QObject parent is the widget that owns the layout, not the layout itself, so
        // membership has to be asked of the layout. buttonConnect, for example, sits in gridLayout
        // but is no child of it.
        if (auto *widget = qobject_cast<QWidget *>(item))
            return layout->indexOf(widget) >= 0;
        // A nested layout, unlike a widget, is a QObject child of the layout it was added to.
        return item->parent() == layout;
    }
    // This has to come before the plain widget case, since a QTabWidget is a QWidget too and would
    // otherwise have its pages compared with its own layout.
    if (auto *tabs = qobject_cast<QTabWidget *>(container))
        return tabs->indexOf(qobject_cast<QWidget *>(item)) >= 0;
    // Only the top layout counts here; one nested deeper belongs to its outer layout and gets its
    // row under that name.
    if (auto *window = qobject_cast<QWidget *>(container))
        return window->layout() == item;
    return false;
}

} // namespace

class TestMainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void objectNames_data();
    void objectNames();
    void formNamesOnlyAnUnnamedWindow_data();
    void formNamesOnlyAnUnnamedWindow();
    void properties_data();
    void properties();
    void tabs_data();
    void tabs();
    void statusRows_data();
    void statusRows();
    void settingBoxes_data();
    void settingBoxes();
    void otpIsMasked();

    void windowSetup();
    void slotsReachTheirButtons_data();
    void slotsReachTheirButtons();

private:
    // Kept for the whole run, while its children and layout are replaced before each row.
    QWidget window;
    // Its pointers lead into the current tree only. The next init() deletes those widgets and lets
    // setupUi fill the pointers anew, so none may be kept from one row to the next.
    Ui::Corvane form;
};

// Clears children, layout and name, in that order, and then builds again. The window object itself
// stays, so other state, such as being shown by otpIsMasked, carries over to later cases.
void TestMainWindowForm::init()
{
    // A fresh tree for every case, so no case sees what another one did to the widgets.
    qDeleteAll(window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // The layout is a child of the window but no widget, so the deletion above passes it by. A
    // widget that still has a layout does not accept another, and setupUi has to install one.
    // Before the first case there is none, and deleting null does nothing.
    delete window.layout();
    // setupUi names only a window without a name, so the name from the previous round is cleared
    // to give it the same start each time.
    window.setObjectName(QString());
    form.setupUi(&window);
}

// Lists the tree from the top down: every container except the window itself has a row of its own
// above the rows of its contents. An item that moves to another layout needs its third column
// changed.
void TestMainWindowForm::objectNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("container");

    // The object name doubles as the row's tag, so a failure report says which item is wrong.
    const auto row = [](const char *name, const char *className, const char *container) {
        QTest::newRow(name) << QString(name) << QString(className) << QString(container);
    };
    // The container "Corvane" means the window itself; objectNames() treats it apart from the
    // others.
    row("verticalLayout_5", "QVBoxLayout", "Corvane");
    row("tabWidget", "QTabWidget", "verticalLayout_5");
    row("statusBar", "QLabel", "verticalLayout_5");

    row("tabGateway", "QWidget", "tabWidget");
    row("gridLayout", "QGridLayout", "tabGateway");
    // className() gives the object's actual class, so a plain base widget in this place would fail
    // the row.
    row("progressBar", "Loading", "gridLayout");
    row("buttonConnect", "QPushButton", "gridLayout");
    row("horizontalLayout", "QHBoxLayout", "gridLayout");
    row("gridLayout_2", "QGridLayout", "horizontalLayout");
    row("formLayout", "QFormLayout", "gridLayout_2");
    row("buttonProfile", "QToolButton", "gridLayout_2");
    row("label_2", "QLabel", "formLayout");
    row("comboBoxHost", "QComboBox", "formLayout");
    row("label", "QLabel", "formLayout");
    row("lineEditOTP", "QLineEdit", "formLayout");

    row("tabStatus", "QWidget", "tabWidget");
    row("gridLayout_3", "QGridLayout", "tabStatus");
    row("horizontalLayout_5", "QHBoxLayout", "gridLayout_3");
    row("verticalLayout_2", "QVBoxLayout", "horizontalLayout_5");
    row("verticalLayout_3", "QVBoxLayout", "horizontalLayout_5");
    for (const char *caption : { "label_3", "label_8", "label_9", "label_17", "label_4", "label_6",
             "label_5", "label_7", "label_10" })
        row(caption, "QLabel", "verticalLayout_2");
    // These names are QStrings, which the helper above does not take. The pointer from qPrintable
    // lasts only to the end of the statement, which is enough because newRow copies the tag.
    for (const QString &value : valueLabels)
        QTest::newRow(qPrintable(value))
            << value << QString("QLabel") << QString("verticalLayout_3");
    row("buttonDetails", "QPushButton", "gridLayout_3");

    row("tabSetting", "QWidget", "tabWidget");
    row("gridLayout_4", "QGridLayout", "tabSetting");
    row("verticalLayout_4", "QVBoxLayout", "gridLayout_4");
    for (const char *box : { "checkBoxAutoLogin", "checkBoxMinimize", "checkBoxBlock",
             "checkBoxDebug", "checkBoxCiscoCompat", "checkBoxDtls", "checkBoxLang" })
        row(box, "QCheckBox", "verticalLayout_4");

    row("tabAbout", "QWidget", "tabWidget");
    row("gridLayout_5", "QGridLayout", "tabAbout");
    row("verticalLayout", "QVBoxLayout", "gridLayout_5");
    row("horizontalLayout_3", "QHBoxLayout", "verticalLayout");
    row("labelLogo", "QLabel", "horizontalLayout_3");
    row("horizontalLayout_2", "QHBoxLayout", "verticalLayout");
    row("label_16", "QLabel", "horizontalLayout_2");
    row("horizontalLayout_6", "QHBoxLayout", "gridLayout_5");
    row("buttonViewLog", "QPushButton", "horizontalLayout_6");
    row("buttonSecurityTips", "QPushButton", "horizontalLayout_6");
    row("line", "QFrame", "gridLayout_5");
    row("horizontalLayout_7", "QHBoxLayout", "gridLayout_5");
    row("labelHelp", "QLabel", "horizontalLayout_7");
    row("label_14", "QLabel", "horizontalLayout_7");
    row("labelUpdate", "QLabel", "horizontalLayout_7");
}

void TestMainWindowForm::objectNames()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, container);

    // The search is recursive and over QObject, so it finds layouts as well as widgets. Exactly
    // one hit is required: with a duplicate name, a lookup by name could return either object.
    const QList<QObject *> found = window.findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);

    // findChild searches descendants only and can never return the window it is called on.
    QObject *holder = container == "Corvane" ? &window : window.findChild<QObject *>(container);
    // Tells a container that does not exist from an item that sits in the wrong one.
    QVERIFY(holder);
    QVERIFY2(holds(holder, found.first()), qPrintable(name + " is not in " + container));
}

void TestMainWindowForm::formNamesOnlyAnUnnamedWindow_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("unnamed widget is named Corvane") << QString() << QString("Corvane");
    QTest::newRow("existing name is kept") << QString("mainWindow") << QString("mainWindow");
}

// Uses a widget and form of its own, because the shared window has already been through setupUi
// without a name.
void TestMainWindowForm::formNamesOnlyAnUnnamedWindow()
{
    QFETCH(QString, before);
    QFETCH(QString, after);

    QWidget widget;
    widget.setObjectName(before);
    Ui::Corvane ownForm;
    ownForm.setupUi(&widget);
    QCOMPARE(widget.objectName(), after);
    // The window's own properties as the form leaves them; the real window sets title and size.
    QCOMPARE(widget.windowTitle(), QString());
    // windowSetup expects the same 588 by 388 from the real window at a ratio above 1; at a ratio
    // of 1 it expects 490 by 330.
    QCOMPARE(widget.size(), QSize(588, 388));
}

// Each row names an object, one of its Qt properties and the value setupUi must leave there. The
// property is a QByteArray because QObject::property() takes a C string.
void TestMainWindowForm::properties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // Wrapped in the property's own flags type, so that the comparison does not hang on a
    // conversion between variant types.
    const auto selectable = QVariant::fromValue(
        Qt::TextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse));
    QTest::newRow("Connect button text")
        << "buttonConnect" << QByteArray("text") << QVariant("Connect");
    QTest::newRow("profile button text") << "buttonProfile" << QByteArray("text") << QVariant("+");
    QTest::newRow("host caption") << "label_2" << QByteArray("text") << QVariant("Host:");
    QTest::newRow("OTP caption") << "label" << QByteArray("text") << QVariant("OTP:");
    // A height of 0 sets no lower limit, so only the width is constrained.
    QTest::newRow("host selector minimum width")
        << "comboBoxHost" << QByteArray("minimumSize") << QVariant(QSize(150, 0));
    QTest::newRow("host selector has a frame")
        << "comboBoxHost" << QByteArray("frame") << QVariant(true);
    QTest::newRow("OTP masked") << "lineEditOTP" << QByteArray("echoMode")
                                << QVariant::fromValue(QLineEdit::Password);
    QTest::newRow("OTP placeholder")
        << "lineEditOTP" << QByteArray("placeholderText") << QVariant("One Time Password");
    QTest::newRow("busy indicator minimum size")
        << "progressBar" << QByteArray("minimumSize") << QVariant(QSize(90, 60));
    QTest::newRow("Details text") << "buttonDetails" << QByteArray("text") << QVariant("Details");
    QTest::newRow("Details disabled until a status arrives")
        << "buttonDetails" << QByteArray("enabled") << QVariant(false);
    // A null QString compares equal to an empty one, so the row accepts either.
    QTest::newRow("status line empty") << "statusBar" << QByteArray("text") << QVariant(QString());
    QTest::newRow("status line selectable")
        << "statusBar" << QByteArray("textInteractionFlags") << selectable;
    QTest::newRow("log viewer button text")
        << "buttonViewLog" << QByteArray("text") << QVariant("Connection logs");
    QTest::newRow("log viewer button takes focus by Tab only")
        << "buttonViewLog" << QByteArray("focusPolicy") << QVariant::fromValue(Qt::TabFocus);
    QTest::newRow("security tips button text")
        << "buttonSecurityTips" << QByteArray("text") << QVariant("Security tips");
    QTest::newRow("security tips button takes focus by Tab only")
        << "buttonSecurityTips" << QByteArray("focusPolicy") << QVariant::fromValue(Qt::TabFocus);
    QTest::newRow("rule is horizontal")
        << "line" << QByteArray("frameShape") << QVariant::fromValue(QFrame::HLine);
    QTest::newRow("rule is sunken")
        << "line" << QByteArray("frameShadow") << QVariant::fromValue(QFrame::Sunken);
    QTest::newRow("help link opens the browser")
        << "labelHelp" << QByteArray("openExternalLinks") << QVariant(true);
    QTest::newRow("help link text format")
        << "labelHelp" << QByteArray("textFormat") << QVariant::fromValue(Qt::AutoText);
    QTest::newRow("update link opens the browser")
        << "labelUpdate" << QByteArray("openExternalLinks") << QVariant(true);
    QTest::newRow("notice link opens the browser")
        << "label_16" << QByteArray("openExternalLinks") << QVariant(true);
    QTest::newRow("logo has no text") << "label_14" << QByteArray("text") << QVariant(QString());
    QTest::newRow("logo at most 128 px")
        << "label_14" << QByteArray("maximumSize") << QVariant(QSize(128, 128));
    // Together with the maximum size above, this makes a larger picture shrink into the label
    // instead of being cut off: one of 256 px is drawn at 128 at most.
    QTest::newRow("logo scaled") << "label_14" << QByteArray("scaledContents") << QVariant(true);
    QTest::newRow("logo centred") << "label_14" << QByteArray("alignment")
                                  << QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
}

void TestMainWindowForm::properties()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    QObject *object = window.findChild<QObject *>(name);
    QVERIFY(object);
    const QVariant actual = object->property(property.constData());
    // property() returns an invalid variant for a name the object does not have. Catching that
    // here reports the misspelt or missing property by name, not as a difference in value.
    QVERIFY2(actual.isValid(), property.constData());
    QCOMPARE(actual, expected);
}

void TestMainWindowForm::tabs_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");

    QTest::newRow("Gateway first") << 0 << "tabGateway"
                                   << "Gateway";
    QTest::newRow("Status second") << 1 << "tabStatus"
                                   << "Status";
    QTest::newRow("Setting third") << 2 << "tabSetting"
                                   << "Setting";
    QTest::newRow("About last") << 3 << "tabAbout"
                                << "About";
}

void TestMainWindowForm::tabs()
{
    QFETCH(int, index);
    QFETCH(QString, page);
    QFETCH(QString, title);

    // With the count fixed at 4, the rows 0 to 3 cover every page, and widget(index) below is not
    // null when it is dereferenced.
    QCOMPARE(form.tabWidget->count(), 4);
    QCOMPARE(form.tabWidget->currentIndex(), 0);
    QCOMPARE(form.tabWidget->widget(index)->objectName(), page);
    QCOMPARE(form.tabWidget->tabText(index), title);
}

// The numbers in the caption names do not follow the rows: row 3 is label_17 and row 6 is label_5.
// The row column alone gives the order on screen.
void TestMainWindowForm::statusRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");

    QTest::newRow("channel type") << 0 << "label_3"
                                  << "Channel Type:"
                                  << "labelChannelType";
    QTest::newRow("TLS suite") << 1 << "label_8"
                               << "TLS CipherSuite:"
                               << "labelTlsCipherSuite";
    QTest::newRow("DTLS suite") << 2 << "label_9"
                                << "DTLS CipherSuite:"
                                << "labelDtlsCipherSuite";
    QTest::newRow("DTLS port") << 3 << "label_17"
                               << "DTLS Port:"
                               << "labelDTLSPort";
    QTest::newRow("server address") << 4 << "label_4"
                                    << "Server Address:"
                                    << "labelServerAddress";
    QTest::newRow("local address") << 5 << "label_6"
                                   << "Local Address:"
                                   << "labelLocalAddress";
    QTest::newRow("VPN address") << 6 << "label_5"
                                 << "VPN Address:"
                                 << "labelVPNAddress";
    QTest::newRow("MTU") << 7 << "label_7"
                         << "MTU:"
                         << "labelMTU";
    QTest::newRow("DNS") << 8 << "label_10"
                         << "DNS:"
                         << "labelDNS";
}

void TestMainWindowForm::statusRows()
{
    QFETCH(int, row);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, value);

    // Captions and values are two columns; a row lines up only if both sit at the same index.
    QCOMPARE(form.verticalLayout_2->count(), 9);
    // The two counts also guard the lines below, since itemAt() returns null for an index outside
    // the layout.
    QCOMPARE(form.verticalLayout_3->count(), 9);
    // widget() is null for a spacer or nested layout, and the cast then gives null too, so the
    // checks below catch anything in this place that is not a label.
    auto *captionLabel = qobject_cast<QLabel *>(form.verticalLayout_2->itemAt(row)->widget());
    auto *valueLabel = qobject_cast<QLabel *>(form.verticalLayout_3->itemAt(row)->widget());
    QVERIFY(captionLabel);
    QVERIFY(valueLabel);
    QCOMPARE(captionLabel->objectName(), caption);
    QCOMPARE(captionLabel->text(), text);

    QCOMPARE(valueLabel->objectName(), value);
    QCOMPARE(valueLabel->text(), QString());
    QCOMPARE(valueLabel->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    // The user can select a value to copy it.
    valueLabel->setText("192.168.10.1");
    valueLabel->setSelection(0, 7);
    QCOMPARE(valueLabel->selectedText(), QString("192.168"));
}

void TestMainWindowForm::settingBoxes_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("auto-login") << 0 << "checkBoxAutoLogin"
                                << "Connect to the last used VPN when Corvane is started";
    QTest::newRow("minimise") << 1 << "checkBoxMinimize"
                              << "Minimize Corvane on VPN connect";
    QTest::newRow("block") << 2 << "checkBoxBlock"
                           << "Block connections to untrusted servers";
    QTest::newRow("debug") << 3 << "checkBoxDebug"
                           << "Enable Debug logging";
    QTest::newRow("Cisco") << 4 << "checkBoxCiscoCompat"
                           << "Cisco Protocol Compatibility";
    QTest::newRow("DTLS") << 5 << "checkBoxDtls"
                          << "Disable creation of DTLS channel";
    QTest::newRow("language") << 6 << "checkBoxLang"
                              << "Use local language for the UI";
}

void TestMainWindowForm::settingBoxes()
{
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(QString, text);

    // Checked first so that itemAt(position) cannot be null, and so that a box added to the form
    // without a row here fails the test.
    QCOMPARE(form.verticalLayout_4->count(), 7);
    auto *box = qobject_cast<QCheckBox *>(form.verticalLayout_4->itemAt(position)->widget());
    QVERIFY(box);
    QCOMPARE(box->objectName(), name);
    QCOMPARE(box->text(), text);
    // This is the state from the form alone; no settings are loaded in this test.
    QVERIFY(!box->isChecked());
}

void TestMainWindowForm::otpIsMasked()
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClicks(form.lineEditOTP, "482913");
    QCOMPARE(form.lineEditOTP->text(), QString("482913"));
    // One mask character for each of the six digits typed, so the length shows although the digits
    // do not.
    QCOMPARE(form.lineEditOTP->displayText().size(), 6);
    // The mask character depends on the style, so the test requires only that no digit appears,
    // not a certain symbol.
    for (const QChar c : form.lineEditOTP->displayText())
        QVERIFY2(!c.isDigit(), qPrintable(form.lineEditOTP->displayText()));
}

void TestMainWindowForm::windowSetup()
{
    TestEnvironment env;
    // Assigned before the window is constructed, so that the global is already in place when the
    // constructor runs.
    configManager = new ConfigManager(this);
    const Corvane corvane;

    QCOMPARE(corvane.windowTitle(), QString("Corvane Secure Client v0.9.6"));
    // The flags also carry hints, such as title bar buttons. The mask leaves only the window type
    // to compare.
    QCOMPARE(corvane.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);

    // The suite runs once at the offscreen screen's ratio of 1, which selects the compact fixed
    // size, and once more under QT_SCALE_FACTOR=2 (see CMakeLists.txt), where Linux keeps the
    // form's own size and lifts the window 120 pixels above the centre.
    const qreal ratio = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    // Makes sure the environment variable really took effect, because the sizes and position
    // expected below are chosen from it.
    QCOMPARE(corvane.screen()->devicePixelRatio(), ratio);
    const bool highDensity = ratio > 1.0;
    const QSize fixed = highDensity ? QSize(588, 388) : QSize(490, 330);
    QCOMPARE(corvane.size(), fixed);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(corvane.minimumSize(), fixed);
    QCOMPARE(corvane.maximumSize(), fixed);
    // Screen coordinates grow downwards, so subtracting 120 from y lifts the window: a screen
    // centre of (400, 300) gives an expected centre of (400, 180).
    QCOMPARE(corvane.frameGeometry().center(),
        corvane.screen()->geometry().center() - QPoint(0, highDensity ? 120 : 0));

    const QImage mark(":/assets/corvane64.png");
    // Without this check, a missing picture and an empty icon could compare as two equal null
    // images.
    QVERIFY(!mark.isNull());
    QVERIFY(!corvane.windowIcon().isNull());
    QCOMPARE(
        corvane.windowIcon().pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32),
        mark.convertToFormat(QImage::Format_ARGB32));

    // The sheet belongs to the window and its dialogs, not to the whole application.
    const QString sheet = corvane.styleSheet();
    // The brace is part of each text, so "QTabBar::tab {" is not satisfied by the hover or
    // selected rule, which starts with the same words.
    for (const char *selector : { "QTabBar::tab {", "QTabBar::tab:hover {",
             "QTabBar::tab:selected {", "QTabWidget#tabWidget::pane {", "QListView::item {" })
        QVERIFY2(sheet.contains(QLatin1String(selector)),
            qPrintable(selector + QString(" in ") + sheet));
    QVERIFY(sheet.contains("border-bottom: 2px solid rgb(45, 105, 65);"));
    QVERIFY(qApp->styleSheet().isEmpty());

    // The window is never shown here, so nothing has the actual keyboard focus. focusWidget()
    // still names the child that will receive it once the window is activated.
    QCOMPARE(corvane.focusWidget(), corvane.findChild<QLineEdit *>("lineEditOTP"));

    // corvane is a local and lives until the end of the scope, so its destructor runs after this,
    // with configManager already null.
    delete configManager;
    configManager = nullptr;
}

void TestMainWindowForm::slotsReachTheirButtons_data()
{
    QTest::addColumn<QString>("button");

    for (const char *name : { "buttonConnect", "buttonProfile", "buttonDetails", "buttonViewLog",
             "buttonSecurityTips" })
        QTest::newRow(name) << QString(name);
}

// Takes each button through three steps: it exists, the window has a slot named after it, and the
// two are connected exactly once.
void TestMainWindowForm::slotsReachTheirButtons()
{
    QFETCH(QString, button);

    TestEnvironment env;
    configManager = new ConfigManager(this);
    Corvane corvane;
    auto *clickable = corvane.findChild<QAbstractButton *>(button);
    QVERIFY(clickable);
    const QMetaObject *meta = corvane.metaObject();
    // Qt's connection by name expects on_<object>_<signal>, so buttonConnect needs
    // on_buttonConnect_clicked(). The lookup compares whole signatures and returns -1 if none
    // fits, as it would for a slot that takes the checked state.
    const int slot = meta->indexOfSlot(qPrintable("on_" + button + "_clicked()"));
    QVERIFY(slot >= 0);

    // Disconnecting succeeds only if the form connected the slot by name; a second disconnect
    // must find nothing, or one click would run the slot twice.
    const QMetaMethod clicked = QMetaMethod::fromSignal(&QAbstractButton::clicked);
    QVERIFY(QObject::disconnect(clickable, clicked, &corvane, meta->method(slot)));
    QVERIFY(!QObject::disconnect(clickable, clicked, &corvane, meta->method(slot)));

    delete configManager;
    configManager = nullptr;
}

// Creates the QApplication that widgets need and runs the slots. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMainWindowForm)
#include "test_mainwindowform.moc"
