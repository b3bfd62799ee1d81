/*
 * Checks a DetailDialog by driving its real widgets and, for the traffic counters, a real
 * JsonRpcWebSocketClient talking to a LoopbackPeer that plays the agent. Every case starts from
 * the window, dialog and idle peer built in init(); connectLink() must run before anything that
 * needs a connection. From then on the dialog sends "stat" requests over the link, the peer
 * records them with their arrival times, and replies scripted by the test come back and end up in
 * two labels. Route cases skip the network and feed JSON arrays straight to setRoutes(). Timing
 * checks compare recorded arrival times with bands around the poll interval.
 */
#include "catalogue.h"
#include "detaildialog.h"
#include "detaildialogprobe.h"

#include "jsonrpcwebsocketclient.h"
#include "loopbackpeer.h"
#include "timingband.h"
#include "timings.h"
#include "waits.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Replies leave as compact JSON in a text frame, while requests() picks out the dialog's requests
// as binary frames. The peer must already have a connected socket, which connectLink() waits for.
void send(LoopbackPeer &peer, const QJsonObject &message)
{
    peer.sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Replies to the "stat" poll, as the agent would, under its id 7.
void sendStat(LoopbackPeer &peer, const QJsonObject &memberAndValue)
{
    // Works on a copy, so a row's reply object stays as it was fetched. insert() overwrites, so an
    // "id" or "jsonrpc" already present in the argument would be replaced.
    QJsonObject message = memberAndValue;
    message.insert(QStringLiteral("id"), 7);
    message.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    send(peer, message);
}

// How the open dialog goes away.
enum class Closing { CloseButton, Escape, HiddenByOwner };

// Why the window offers no live agent link.
enum class LinkTrouble { NoLinkYet, NeverConnected, DroppedByAgent, TakenBack };

// Builds just the "result" member; sendStat() adds the envelope. The counters are doubles because
// values such as 5e9 do not fit a 32-bit int.
QJsonObject result(double sent, double received)
{
    return { { QStringLiteral("result"),
        QJsonObject { { QStringLiteral("bytesSent"), sent },
            { QStringLiteral("bytesReceived"), received } } } };
}

// Reads one column from top to bottom. A cell without an item yields a marker instead of an empty
// string, so the rows that expect "" prove that an item exists and is empty.
QStringList column(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *cell = table->item(row, column);
        texts.append(cell ? cell->text() : QStringLiteral("<no item>"));
    }
    return texts;
}

// The point is in viewport coordinates, so mouse events using it must go to table->viewport(), not
// to the table. The cell must hold an item, because the item is what the rectangle is looked up
// by.
QPoint cellCentre(const QTableWidget *table, int row, int column)
{
    return table->visualItemRect(table->item(row, column)).center();
}

} // namespace

// Lets the two enums travel through addColumn() and QFETCH, which store values by meta type. The
// macro has to stand at global scope, outside the unnamed namespace, and ahead of the first use.
Q_DECLARE_METATYPE(Closing)
Q_DECLARE_METATYPE(LinkTrouble)

class TestDetailDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formatBytes_data();
    void formatBytes();
    void formHasEveryNamedWidget_data();
    void formHasEveryNamedWidget();
    void dialogCannotBeResized();
    void textsFollowTheChineseCatalogue_data();
    void textsFollowTheChineseCatalogue();
    void routesAreParsedAsSubnets_data();
    void routesAreParsedAsSubnets();
    void newRoutesReplaceTheOldOnes();
    void clearDataEmptiesTablesAndCounters();
    void routeCellsCannotBeEdited();
    void onlyOneCellIsSelected();

    void pollsOncePerSecondOnlyWhileShown_data();
    void pollsOncePerSecondOnlyWhileShown();
    void statReplyFillsTheCounters_data();
    void statReplyFillsTheCounters();
    void nothingIsSentWithoutALiveLink_data();
    void nothingIsSentWithoutALiveLink();
    void lateReplyAfterTheDialogIsGoneIsHarmless();

private:
    // The main window as far as the dialog sees it: a parent that owns the agent link, created
    // after the dialog and handed over as the real window does.
    bool connectLink();
    // The requests the front end sent so far, as the agent reads them: binary frames, in order.
    QList<LoopbackPeer::Frame> requests() const
    {
        // Builds a new list on every call, so a size or index taken earlier describes that moment;
        // the tests call again after waiting.
        QList<LoopbackPeer::Frame> binary;
        for (const LoopbackPeer::Frame &frame : peer->frames) {
            if (frame.binary)
                binary.append(frame);
        }
        return binary;
    }
    // Runs after every frame the peer receives, as an agent answering each request would.
    void answerEachRequest(const std::function<void()> &answer)
    {
        // The peer is both sender and context, so the connection lasts until cleanup() resets the
        // peer, past the end of the test function that made it. Calling this twice in one case
        // would send two answers per request.
        connect(peer.get(), &LoopbackPeer::frameReceived, peer.get(), answer);
    }
    // The label is found by object name and used unchecked, so renaming it in the form would crash
    // here; formHasEveryNamedWidget() reports such a rename by name.
    QString sent() const { return dialog->findChild<QLabel *>("labelBytesSent")->text(); }
    QString received() const { return dialog->findChild<QLabel *>("labelBytesReceived")->text(); }
    QTableWidget *excludedTable() const
    {
        return dialog->findChild<QTableWidget *>(QStringLiteral("tableExcluded"));
    }
    QTableWidget *securedTable() const
    {
        return dialog->findChild<QTableWidget *>(QStringLiteral("tableSecured"));
    }

    // Owns the dialog and the link through Qt parentage. The two raw pointers below therefore
    // dangle once the window is reset, and a test may delete either object early because a QObject
    // leaves its parent's child list when destroyed.
    std::unique_ptr<QWidget> window;
    DetailDialog *dialog = nullptr;
    JsonRpcWebSocketClient *link = nullptr;
    // Stands in for the agent on a loopback port: the test decides the replies.
    std::unique_ptr<LoopbackPeer> peer;
};

// Qt Test runs this before every test function and before every data row, so no row sees the
// routes, counters or connection of another. The peer is created but does not listen until
// connectLink().
void TestDetailDialog::init()
{
    // The dialog and the link have nothing to complain about in any of these cases.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    window = std::make_unique<QWidget>();
    dialog = new DetailDialog(window.get());
    // Drops the pointer left from the previous case, whose link was destroyed along with its
    // window.
    link = nullptr;
    peer = std::make_unique<LoopbackPeer>();
}

void TestDetailDialog::cleanup()
{
    // The window goes first and takes the dialog and link with it, so the client side is gone
    // before the peer it talks to is destroyed.
    window.reset();
    peer.reset();
}

// The peer must listen before its URL is used, and the dialog receives the link while it is still
// unconnected. Success needs both ends: the client reports a connection and the peer holds the
// socket through which replies go out. Returns false if listening fails or the wait times out.
bool TestDetailDialog::connectLink()
{
    if (!peer->listen())
        return false;
    link = new JsonRpcWebSocketClient(window.get());
    dialog->setAgentLink(link);
    link->open(peer->url());
    return QTest::qWaitFor([this] { return link->isConnected() && peer->socket(); });
}

void TestDetailDialog::formatBytes_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing yet") << 0.0 << "0.00 B";
    QTest::newRow("fractions keep two decimals") << 0.5 << "0.50 B";
    QTest::newRow("999 is still bytes") << 999.0 << "999.00 B";
    // The unit follows from the unrounded value and rounding comes last: 999.996 is below 1000, so
    // it stays in bytes, and two decimals then turn it into 1000.00.
    QTest::newRow("rounding just below 1000 shows 1000.00 B") << 999.996 << "1000.00 B";
    QTest::newRow("1000 is one kilobyte, decimal") << 1000.0 << "1.00 KB";
    QTest::newRow("1536 rounds to 1.54 KB") << 1536.0 << "1.54 KB";
    // The same rule one unit up: 999999 / 1000 = 999.999, which is still below 1000 KB but prints
    // as 1000.00.
    QTest::newRow("999 999 rounds up to 1000.00 KB") << 999999.0 << "1000.00 KB";
    QTest::newRow("1 000 000 is one megabyte") << 1e6 << "1.00 MB";
    QTest::newRow("123 456 789 bytes") << 123456789.0 << "123.46 MB";
    QTest::newRow("999 999 999 rounds up to 1000.00 MB") << 999999999.0 << "1000.00 MB";
    QTest::newRow("1e9 is one gigabyte") << 1e9 << "1.00 GB";
    QTest::newRow("5 000 000 000 bytes") << 5e9 << "5.00 GB";
    // GB is the last step, so the number simply grows: 12345e9 / 1e9 = 12345.
    QTest::newRow("no unit above GB") << 12345e9 << "12345.00 GB";
}

void TestDetailDialog::formatBytes()
{
    QFETCH(double, bytes);
    QFETCH(QString, text);
    QCOMPARE(DetailDialogProbe::formatBytes(bytes), text);
}

// Object names are a contract here: the helpers and the catalogue test look widgets up by them.
// The rows cover layouts as well as widgets.
void TestDetailDialog::formHasEveryNamedWidget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");

    QTest::newRow("statistics box") << "groupBox_3"
                                    << "QGroupBox";
    QTest::newRow("sent caption") << "label"
                                  << "QLabel";
    QTest::newRow("sent counter") << "labelBytesSent"
                                  << "QLabel";
    QTest::newRow("received caption") << "label_2"
                                      << "QLabel";
    QTest::newRow("received counter") << "labelBytesReceived"
                                      << "QLabel";
    QTest::newRow("excluded box") << "groupBox"
                                  << "QGroupBox";
    QTest::newRow("excluded table") << "tableExcluded"
                                    << "QTableWidget";
    QTest::newRow("secured box") << "groupBox_2"
                                 << "QGroupBox";
    QTest::newRow("secured table") << "tableSecured"
                                   << "QTableWidget";
    QTest::newRow("dialog grid") << "gridLayout"
                                 << "QGridLayout";
    QTest::newRow("statistics row") << "horizontalLayout_3"
                                    << "QHBoxLayout";
    QTest::newRow("sent pair") << "horizontalLayout"
                               << "QHBoxLayout";
    QTest::newRow("received pair") << "horizontalLayout_2"
                                   << "QHBoxLayout";
    QTest::newRow("excluded box layout") << "verticalLayout"
                                         << "QVBoxLayout";
    QTest::newRow("secured box layout") << "verticalLayout_2"
                                        << "QVBoxLayout";
}

void TestDetailDialog::formHasEveryNamedWidget()
{
    QFETCH(QString, name);
    QFETCH(QString, className);

    // Searching for QObject finds widgets and layouts alike, at any depth. Exactly one match rules
    // out both a missing name and a duplicate, with which findChild() could return the wrong
    // object.
    const QList<QObject *> found = dialog->findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->metaObject()->className(), className);
    // findChildren() looks at descendants only, so the dialog's own name needs a separate check.
    QCOMPARE(dialog->objectName(), QStringLiteral("DetailDialog"));
}

// Equal minimum and maximum sizes are what fix the size. The later resize() calls try a larger and
// a smaller size on the exposed window, and both must be clamped back to 545 x 413.
void TestDetailDialog::dialogCannotBeResized()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Statistics and Route Details"));
    QCOMPARE(dialog->size(), QSize(545, 413));
    QCOMPARE(dialog->minimumSize(), QSize(545, 413));
    QCOMPARE(dialog->maximumSize(), QSize(545, 413));

    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->resize(800, 600);
    QCOMPARE(dialog->size(), QSize(545, 413));
    dialog->resize(300, 200);
    QCOMPARE(dialog->size(), QSize(545, 413));
}

void TestDetailDialog::textsFollowTheChineseCatalogue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    // The name column also tells the test where to read: "DetailDialog" means the window title,
    // "table:column" a header cell, and any other name a group box or, failing that, a label.
    QTest::newRow("title") << "DetailDialog"
                           << "流量统计和路由详情";
    QTest::newRow("statistics box") << "groupBox_3"
                                    << "统计";
    QTest::newRow("sent caption") << "label"
                                  << "发送字节：";
    QTest::newRow("received caption") << "label_2"
                                      << "接收字节：";
    QTest::newRow("excluded box") << "groupBox"
                                  << "排除路由";
    QTest::newRow("secured box") << "groupBox_2"
                                 << "安全路由";
    QTest::newRow("destination column") << "tableExcluded:0"
                                        << "地址";
    QTest::newRow("prefix column") << "tableSecured:1"
                                   << "前缀";
}

void TestDetailDialog::textsFollowTheChineseCatalogue()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    QTranslator translator;
    QVERIFY(loadCatalogue(translator, QLocale(QStringLiteral("zh_CN"))));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // A second dialog is needed because the one from init() was built without the translator. It
    // is built while the catalogue is installed and read after its removal, with no event
    // processing in between, so the texts compared are those set during construction.
    DetailDialog translated(window.get());
    QCoreApplication::removeTranslator(&translator);

    QString shown;
    if (name == QLatin1String("DetailDialog")) {
        shown = translated.windowTitle();
    } else if (name.contains(QLatin1Char(':'))) {
        // The part before the colon names the table and the part after it the column:
        // "tableSecured:1" gives the table "tableSecured" and header item 1.
        const auto *table
            = translated.findChild<QTableWidget *>(name.section(QLatin1Char(':'), 0, 0));
        shown = table->horizontalHeaderItem(name.section(QLatin1Char(':'), 1).toInt())->text();
    } else if (const auto *box = translated.findChild<QGroupBox *>(name)) {
        shown = box->title();
    } else {
        // Reached when no group box has that name, so whatever is left in the data must be a
        // label.
        shown = translated.findChild<QLabel *>(name)->text();
    }
    QCOMPARE(shown, text);

    // Units and number pattern stay as they are in every language.
    QCOMPARE(DetailDialogProbe::formatBytes(1536), QStringLiteral("1.54 KB"));
}

// The destination is the address with its host bits cleared, and the prefix is the count of
// network bits. An entry that cannot be parsed still takes a row, with an empty destination and
// -1, so row numbers match array positions.
void TestDetailDialog::routesAreParsedAsSubnets_data()
{
    QTest::addColumn<QJsonArray>("routes");
    QTest::addColumn<QStringList>("destinations");
    QTest::addColumn<QStringList>("prefixes");

    QTest::newRow("IPv4 with a dotted netmask shows its network and prefix length")
        << QJsonArray { "192.168.10.5/255.255.255.0" } << QStringList { "192.168.10.0" }
        << QStringList { "24" };
    QTest::newRow("IPv4 with a prefix length is cut to its network")
        << QJsonArray { "10.1.2.3/8" } << QStringList { "10.0.0.0" } << QStringList { "8" };
    // 64 bits are the first four groups, 2001:db8:1:2; the other four become zero and are written
    // as "::".
    QTest::newRow("IPv6 with prefix 64 shows its network address")
        << QJsonArray { "2001:db8:1:2:aaaa:bbbb:cccc:dddd/64" } << QStringList { "2001:db8:1:2::" }
        << QStringList { "64" };
    QTest::newRow("a default route")
        << QJsonArray { "0.0.0.0/0" } << QStringList { "0.0.0.0" } << QStringList { "0" };
    QTest::newRow("rows keep the order of the array")
        << QJsonArray { "172.16.0.0/12", "10.0.0.0/8", "192.168.0.0/16" }
        << QStringList { "172.16.0.0", "10.0.0.0", "192.168.0.0" }
        << QStringList { "12", "8", "16" };
    QTest::newRow("garbage text gives an empty destination and prefix -1")
        << QJsonArray { "not a route" } << QStringList { "" } << QStringList { "-1" };
    QTest::newRow("a netmask with holes does not parse")
        << QJsonArray { "10.0.0.0/255.0.255.0" } << QStringList { "" } << QStringList { "-1" };
    QTest::newRow("a prefix beyond 32 bits does not parse")
        << QJsonArray { "10.0.0.0/33" } << QStringList { "" } << QStringList { "-1" };
    // The object and the nested array both contain a valid route text, yet it must not be dug out:
    // five entries give five unparsed rows.
    QTest::newRow("non-strings keep their row but show nothing")
        << QJsonArray { 42, QJsonValue(), QJsonObject { { "route", "10.0.0.0/8" } },
               QJsonArray { "10.0.0.0/8" }, true }
        << QStringList { "", "", "", "", "" } << QStringList { "-1", "-1", "-1", "-1", "-1" };
    QTest::newRow("a bad entry between good ones leaves the others intact")
        << QJsonArray { "10.0.0.0/8", 7, "fd00::/8" } << QStringList { "10.0.0.0", "", "fd00::" }
        << QStringList { "8", "-1", "8" };
    QTest::newRow("no routes, no rows") << QJsonArray() << QStringList() << QStringList();
}

void TestDetailDialog::routesAreParsedAsSubnets()
{
    QFETCH(QJsonArray, routes);
    QFETCH(QStringList, destinations);
    QFETCH(QStringList, prefixes);

    QTableWidget *excluded = excludedTable();
    QTableWidget *secured = securedTable();

    // Each array goes to its own table, and only there.
    dialog->setRoutes(routes, QJsonArray());
    QCOMPARE(column(excluded, 0), destinations);
    QCOMPARE(column(excluded, 1), prefixes);
    QCOMPARE(secured->rowCount(), 0);

    // Empties the table filled by the first half, so the second half starts with no rows in either
    // table.
    dialog->clearData();
    dialog->setRoutes(QJsonArray(), routes);
    QCOMPARE(column(secured, 0), destinations);
    QCOMPARE(column(secured, 1), prefixes);
    QCOMPARE(excluded->rowCount(), 0);

    // Runs after a clear and for the empty array too, so the columns and their headers have to
    // survive when all rows are removed.
    for (QTableWidget *table : { excluded, secured }) {
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Destination"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Prefix"));
    }
}

// Each new set is smaller than the one before it, three then one excluded and four then two
// secured, so a row that was not removed would show up as an extra entry in column().
void TestDetailDialog::newRoutesReplaceTheOldOnes()
{
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->setRoutes(QJsonArray { "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16" },
        QJsonArray { "1.0.0.0/8", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/8" });

    // A connection closes, the next one brings fewer routes.
    dialog->clearData();
    dialog->setRoutes(QJsonArray { "192.168.1.0/24" }, QJsonArray { "5.0.0.0/8", "6.0.0.0/8" });
    QCOMPARE(column(excludedTable(), 0), QStringList { "192.168.1.0" });
    QCOMPARE(column(securedTable(), 0), (QStringList { "5.0.0.0", "6.0.0.0" }));

    // Even without a clear in between, the old rows never linger.
    dialog->setRoutes(QJsonArray(), QJsonArray { "7.0.0.0/8" });
    // An empty array has to empty its table as well, rather than leave that table untouched.
    QCOMPARE(excludedTable()->rowCount(), 0);
    QCOMPARE(column(securedTable(), 0), QStringList { "7.0.0.0" });
    QCOMPARE(column(securedTable(), 1), QStringList { "8" });
}

void TestDetailDialog::clearDataEmptiesTablesAndCounters()
{
    QVERIFY(connectLink());
    // Each request gets the same answer, so it does not matter how many polls have passed when the
    // labels are read.
    answerEachRequest([this] { sendStat(*peer, result(1536, 5e9)); });
    dialog->setRoutes(QJsonArray { "10.0.0.0/8" }, QJsonArray { "fd00::/8", "1.2.3.0/24" });
    dialog->show();
    QTRY_COMPARE_WITH_TIMEOUT(sent(), QStringLiteral("1.54 KB"), Waits::StepMs);
    // Needs no wait of its own: both counters come from one reply, and the sent label has already
    // changed.
    QCOMPARE(received(), QStringLiteral("5.00 GB"));
    // Closing stops the polling, so no new request can bring a reply that fills the labels again
    // after the clear.
    dialog->close();

    dialog->clearData();
    QCOMPARE(excludedTable()->rowCount(), 0);
    QCOMPARE(securedTable()->rowCount(), 0);
    // Cleared counters are blank, not "0.00 B", which is what a reply without numbers shows.
    QCOMPARE(sent(), QString());
    QCOMPARE(received(), QString());
}

// Tries the usual ways into an item editor, namely click, double click, F2 and typing, and then
// editItem(). The window must be exposed first so that the cells have a real position to click.
void TestDetailDialog::routeCellsCannotBeEdited()
{
    dialog->setRoutes(QJsonArray { "10.0.0.0/8" }, QJsonArray { "fd00::/8" });
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    for (QTableWidget *table : { excludedTable(), securedTable() }) {
        for (int column = 0; column < 2; ++column) {
            const QPoint centre = cellCentre(table, 0, column);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
            QTest::keyClick(table, Qt::Key_F2);
            QTest::keyClicks(table, QStringLiteral("1.1.1.1"));
            // Not even a programmatic edit opens an editor on a route cell; the view says so.
            QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
            // The refusal logs a warning, which failOnWarning() in init() would turn into a
            // failure; the ignoreMessage() above accepts it once. It also demands it: if the
            // warning does not come, the test fails.
            table->editItem(table->item(0, column));
            // The default editor for text items is a line edit placed inside the table, so finding
            // none means that no editor was opened.
            QVERIFY(table->findChildren<QLineEdit *>().isEmpty());
        }
        // Both tables hold a /8 route, so one expected value serves for the two of them.
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("8"));
    }
    QCOMPARE(column(excludedTable(), 0), QStringList { "10.0.0.0" });
    QCOMPARE(column(securedTable(), 0), QStringList { "fd00::" });
}

void TestDetailDialog::onlyOneCellIsSelected()
{
    dialog->setRoutes(QJsonArray { "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16" }, QJsonArray());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    QTableWidget *table = excludedTable();
    // Freshly filled, nothing is current, so no row looks picked.
    QCOMPARE(table->currentItem(), nullptr);

    // With multiple selection, Ctrl would add the second cell, Shift would extend to the third and
    // Ctrl+A would take all six. In single selection each click replaces the last and Ctrl+A adds
    // nothing, which leaves the cell at row 2, column 0.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCentre(table, 0, 0));
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(table, 1, 1));
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(table, 2, 0));
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);

    const QList<QTableWidgetItem *> selected = table->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first(), table->item(2, 0));
}

void TestDetailDialog::pollsOncePerSecondOnlyWhileShown_data()
{
    QTest::addColumn<Closing>("closing");
    QTest::newRow("closed by the window's close button") << Closing::CloseButton;
    QTest::newRow("closed with Escape") << Closing::Escape;
    QTest::newRow("hidden by its owner") << Closing::HiddenByOwner;
}

// Opens and closes the same dialog twice over one connection. The second round shows that polling
// starts again after a close and that its first request is again a full interval away.
void TestDetailDialog::pollsOncePerSecondOnlyWhileShown()
{
    QFETCH(Closing, closing);
    QVERIFY(connectLink());
    answerEachRequest([this] { sendStat(*peer, result(1, 2)); });

    for (int opening = 0; opening < 2; ++opening) {
        // Baseline for this round: 0 on the first opening and 2 on the second, so the round's
        // requests sit at indices 0 and 1, then 2 and 3.
        const int before = requests().size();
        // Taken from the peer, whose atMs values it is subtracted from, and before show(), so the
        // measured span cannot start later than the polling does.
        const qint64 shownAt = peer->now();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        // Two ticks bring two requests, one interval apart: nothing goes out on showing, and a
        // second opening does not add a second poll.
        QTRY_COMPARE_WITH_TIMEOUT(requests().size(), before + 2,
            int(TimingBand::latest(2 * Timings::StatPollInterval).count()) + 5000);
        QVERIFY_IN_BAND(Timings::StatPollInterval, requests().at(before).atMs - shownAt);
        // Also measured from the opening, not from the first request, so the expected span is two
        // intervals.
        QVERIFY_IN_BAND(2 * Timings::StatPollInterval, requests().at(before + 1).atMs - shownAt);
        for (int i = before; i < requests().size(); ++i) {
            const QJsonObject request = QJsonDocument::fromJson(requests().at(i).bytes).object();
            QCOMPARE(request.value("method").toString(), QStringLiteral("stat"));
            // A missing or non-numeric id reads as -1 and fails, instead of falling back to a
            // plausible 0.
            QCOMPARE(request.value("id").toInt(-1), 7);
            QCOMPARE(request.value("params").toObject(), QJsonObject());
        }

        // Right after a tick, so no request of the open dialog can still be on its way.
        switch (closing) {
        case Closing::CloseButton:
            dialog->close();
            break;
        case Closing::Escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Closing::HiddenByOwner:
            // hide() sends no close event, so polling has to stop because the dialog is hidden,
            // not merely because it is closed.
            dialog->hide();
            break;
        }
        QVERIFY(!dialog->isVisible());

        // Past the latest moment the next tick of an open dialog could have come.
        QTest::qWait(int(TimingBand::quietSpan(Timings::StatPollInterval).count()));
        // The count must be exact: one more request would mean that polling went on after the
        // dialog had gone.
        QCOMPARE(requests().size(), before + 2);
    }
    // Closing does not blank the counters; the last reply, 1 byte sent and 2 received, stays
    // readable.
    QCOMPARE(sent(), QStringLiteral("1.00 B"));
    QCOMPARE(received(), QStringLiteral("2.00 B"));
}

// Because of that first reply, "1.00 KB" and "2.00 KB" in a row mean that the second reply was
// ignored; other texts mean that it was applied.
void TestDetailDialog::statReplyFillsTheCounters_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("received");

    // Every row follows a first reply of 1000 sent and 2000 received bytes.
    QTest::newRow("counters in different units") << result(1536, 5e9) << "1.54 KB"
                                                 << "5.00 GB";
    // A result replaces both counters at once: the missing one becomes zero and does not keep its
    // earlier 2000.
    QTest::newRow("a missing received counter shows zero")
        << QJsonObject { { "result", QJsonObject { { "bytesSent", 999 } } } } << "999.00 B"
        << "0.00 B";
    QTest::newRow("an empty result shows zeros")
        << QJsonObject { { "result", QJsonObject() } } << "0.00 B"
        << "0.00 B";
    // The string "1536" is not converted to a number; it counts as zero, just like null.
    QTest::newRow("counters that are not numbers read as zero") << QJsonObject { { "result",
        QJsonObject { { "bytesSent", "1536" }, { "bytesReceived", QJsonValue() } } } }
                                                                << "0.00 B"
                                                                << "0.00 B";
    QTest::newRow("an error reply keeps the last counters") << QJsonObject { { "error",
        QJsonObject { { "code", -32000 }, { "message", "no tunnel" } } } }
                                                            << "1.00 KB"
                                                            << "2.00 KB";
    // The "code" member decides: although bytesSent is a valid 5, neither counter changes.
    QTest::newRow("a result carrying a code counts as an error")
        << QJsonObject { { "result", QJsonObject { { "code", 1 }, { "bytesSent", 5 } } } }
        << "1.00 KB"
        << "2.00 KB";
}

void TestDetailDialog::statReplyFillsTheCounters()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, sent);
    QFETCH(QString, received);

    QVERIFY(connectLink());
    QString sentAtSecondTick;
    QString receivedAtSecondTick;
    // Sends the baseline and the row's reply in answer to the first request, then uses the second
    // request as the signal to read the labels. The request just received must already be in
    // peer->frames for the counts 1 and 2 to be right. The locals sent and received hide the
    // methods of the same name, hence this->.
    answerEachRequest([&] {
        if (requests().size() == 1) {
            sendStat(*peer, result(1000, 2000));
            sendStat(*peer, reply);
        } else if (requests().size() == 2) {
            // Both replies were handled long before the next tick sent this request.
            sentAtSecondTick = this->sent();
            receivedAtSecondTick = this->received();
        }
    });
    dialog->show();
    QTRY_COMPARE_WITH_TIMEOUT(requests().size(), 2, Waits::StepMs);
    // Ends the polling while the locals that the answer lambda refers to still exist, since the
    // lambda itself stays connected until cleanup(). The comparisons use the captured texts, not
    // the labels.
    dialog->close();

    QCOMPARE(sentAtSecondTick, sent);
    QCOMPARE(receivedAtSecondTick, received);
}

void TestDetailDialog::nothingIsSentWithoutALiveLink_data()
{
    QTest::addColumn<LinkTrouble>("trouble");
    QTest::newRow("the window has no agent link yet") << LinkTrouble::NoLinkYet;
    QTest::newRow("the link never reached the agent") << LinkTrouble::NeverConnected;
    QTest::newRow("the agent dropped the link") << LinkTrouble::DroppedByAgent;
    QTest::newRow("the window took its link back") << LinkTrouble::TakenBack;
}

// Fills the counters over a working link, closes the dialog, breaks the link in the way the row
// names and opens the dialog again. Neither the request count nor the two counters may change
// after that.
void TestDetailDialog::nothingIsSentWithoutALiveLink()
{
    QFETCH(LinkTrouble, trouble);

    // Counters from an earlier, live connection.
    QVERIFY(connectLink());
    answerEachRequest([this] { sendStat(*peer, result(1000, 2000)); });
    dialog->show();
    QTRY_COMPARE_WITH_TIMEOUT(sent(), QStringLiteral("1.00 KB"), Waits::StepMs);
    dialog->close();
    // Taken with the dialog closed, so any request beyond this number must come from the second
    // opening.
    const int before = requests().size();

    switch (trouble) {
    case LinkTrouble::NoLinkYet:
        // The dialog was given this link and is not told through setAgentLink() that it is gone,
        // so it has to notice the destruction itself before the next tick.
        delete link;
        break;
    case LinkTrouble::NeverConnected: {
        delete link;
        auto *unreachable = new JsonRpcWebSocketClient(window.get());
        dialog->setAgentLink(unreachable);
        // The spy must exist before open(), or an early error could be missed.
        QSignalSpy failed(unreachable, &JsonRpcWebSocketClient::error);
        // The URL is read while the peer still listens; once listening stops, it points to a port
        // where the connection attempt fails.
        const QUrl url = peer->url();
        peer->stopListening();
        unreachable->open(url);
        QVERIFY(failed.wait());
        break;
    }
    case LinkTrouble::DroppedByAgent:
        peer->closeConnection();
        // The drop reaches the client through the event loop, so the dialog may be reopened only
        // after the client has noticed it.
        QTRY_VERIFY(!link->isConnected());
        break;
    case LinkTrouble::TakenBack:
        // The link still works, but the window no longer offers it to the dialog.
        dialog->setAgentLink(nullptr);
        break;
    }

    // Past the latest moment the first tick could have come.
    dialog->show();
    QTest::qWait(int(TimingBand::quietSpan(Timings::StatPollInterval).count()));
    dialog->close();
    QCOMPARE(requests().size(), before);
    QCOMPARE(sent(), QStringLiteral("1.00 KB"));
    QCOMPARE(received(), QStringLiteral("2.00 KB"));
}

// No answer is installed here, so the first request stays open and its reply can be sent by hand
// after the dialog has been deleted.
void TestDetailDialog::lateReplyAfterTheDialogIsGoneIsHarmless()
{
    QVERIFY(connectLink());
    dialog->show();
    QTRY_COMPARE_WITH_TIMEOUT(requests().size(), 1, Waits::StepMs);
    delete dialog;
    // Keeps the member from dangling for the rest of the test. The window will not delete the
    // dialog again, since the dialog left its child list on destruction.
    dialog = nullptr;

    // The link still holds the dialog's handler for id 7; a reply now must find nothing to fill.
    bool seen = false;
    // A second handler under an unused id serves as a marker: its reply is sent after the stat
    // reply, so once it has run, the stat reply has been through the link too.
    link->registerHandler(99, [&seen](const QJsonValue &) { seen = true; });
    sendStat(*peer, result(1536, 5e9));
    send(*peer, { { "id", 99 }, { "result", true } });
    // Replies are handled in order, so the stat reply has been handled by now.
    QTRY_VERIFY(seen);
}

// Provides main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDetailDialog)
#include "test_detaildialog.moc"
