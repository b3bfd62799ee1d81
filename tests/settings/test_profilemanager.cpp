/*
 * Drives the ProfileManager dialog as a user would, through ProfileDialogDriver, and checks what a
 * save, delete or restart leaves in the form, the public profiles object, the profile file and the
 * system's password store. Tests that save or load create a TestEnvironment first, then the
 * manager, and most pass the manager to startLikeMainWindow before the driver opens it. StoreProbe
 * reads the store independently of the manager, and waitForEarlierJobs has to come before such a
 * read because store jobs may still be running. Restart tests build a second ProfileManager, which
 * can know only what the file and the store kept.
 */
#include "profilemanager.h"

#include "messageboxwatcher.h"
#include "profiledialogdriver.h"
#include "storeprobe.h"
#include "testenvironment.h"
#include "unexpectedwarnings.h"
#include "waits.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

namespace {

const QString ProfileFile = QStringLiteral("profile.json");
// Compared as a whole string with what MessageBoxWatcher saw, so a change of wording in the dialog
// has to be repeated here, blanks at the joins included.
const QString Tips = QStringLiteral(
    "Tips: This software can save passwords in the Keychain of the operating system to avoid "
    "plaintext passwords, but you should evaluate whether your usage scenarios allow saving "
    "passwords and avoid potential security risks.");

// Builds the value expected under a profile's name in ProfileManager::profiles. The name is left
// out because it is the key, not part of the value. Object comparison is exact: an optional field
// left empty must still be present as an empty string, and an extra key fails the test.
QJsonObject profileObject(const ProfileFields &fields)
{
    return { { "host", fields.host }, { "username", fields.username },
        { "password", fields.password }, { "group", fields.group }, { "secret", fields.secret } };
}

// Flattens the six fields into a list, in form order, so that QCOMPARE can compare them at once.
// An empty form equals QStringList(6), six default strings, because Qt treats a null and an empty
// QString as equal.
QStringList texts(const ProfileFields &fields)
{
    return { fields.name, fields.host, fields.username, fields.password, fields.group,
        fields.secret };
}

} // namespace

// Lets ProfileFields be a column type in the data tables and in QFETCH. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(ProfileFields)

class TestProfileManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // QTest pairs the two by name: formFields_data fills the table and formFields then runs once
    // for each row. Renaming one without the other leaves QFETCH without its columns.
    void formFields_data();
    void formFields();
    void dialogStartsInNewProfileMode();
    void saveNeedsNameHostAndUsername_data();
    void saveNeedsNameHostAndUsername();
    void tipsBoxOnlyForFirstProfile();
    void savedFieldsAreTrimmedButNotPassword_data();
    void savedFieldsAreTrimmedButNotPassword();
    void selectingProfileEntersExistingProfileMode();
    void newEmptiesFormAfterSelection();
    void deletingOneOfThreeSelectsFirstRemaining();
    void deletingLastProfileEmptiesEverything();
    void sharedModelKeepsComboBoxInStep();
    void profilesAndCredentialsSurviveRestart();
    void nameLookingLikeSecretKeyKeepsItsOwnEntries_data();
    void nameLookingLikeSecretKeyKeepsItsOwnEntries();
    void enterInFormSaves();
    void escapeStoresNothing();
};

// QTest runs this once, before the first test function, and runs none of them if it fails or
// skips.
void TestProfileManager::initTestCase()
{
    REQUIRE_SECRET_SERVICE();
}

// Runs before each test function and again before each data row, so every row starts with the
// warning check in place.
void TestProfileManager::init()
{
    failOnUnexpectedWarning();
}

void TestProfileManager::formFields_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("labelText");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QLineEdit::EchoMode>("echoMode");

    // QTest turns a plain literal into a QString for a QString column. The first two columns are
    // object names, which findChild looks up, so renaming a widget in the form breaks its row.
    QTest::newRow("name is required") << "labelName"
                                      << "lineEditName"
                                      << "Name:"
                                      << "required" << QLineEdit::Normal;
    QTest::newRow("host is required") << "labelHost"
                                      << "lineEditHost"
                                      << "Host:"
                                      << "required" << QLineEdit::Normal;
    QTest::newRow("user name is required") << "labelUsername"
                                           << "lineEditUsername"
                                           << "Username:"
                                           << "required" << QLineEdit::Normal;
    // The empty placeholder is an expectation too: only the three fields that Save insists on show
    // "required".
    QTest::newRow("password is never readable") << "labelPassword"
                                                << "lineEditPassword"
                                                << "Password:"
                                                << "" << QLineEdit::Password;
    QTest::newRow("group is optional") << "labelGroup"
                                       << "lineEditGroup"
                                       << "Group:"
                                       << "" << QLineEdit::Normal;
    QTest::newRow("secret is never readable") << "labelSecretkey"
                                              << "lineEditSecretkey"
                                              << "Secret:"
                                              << "" << QLineEdit::Password;
}

void TestProfileManager::formFields()
{
    QFETCH(QString, label);
    QFETCH(QString, field);
    QFETCH(QString, labelText);
    QFETCH(QString, placeholder);
    QFETCH(QLineEdit::EchoMode, echoMode);

    // Only what the constructor sets up is checked, so the manager is neither started nor opened
    // here.
    ProfileManager manager;
    auto *labelWidget = manager.findChild<QLabel *>(label);
    auto *edit = manager.findChild<QLineEdit *>(field);
    QVERIFY(labelWidget);
    QVERIFY(edit);
    QCOMPARE(labelWidget->text(), labelText);
    // A label without a buddy falls back to edit and passes; a label whose buddy is some other
    // widget fails.
    QCOMPARE(labelWidget->buddy() ? labelWidget->buddy() : edit, edit);
    QCOMPARE(edit->placeholderText(), placeholder);
    QCOMPARE(edit->echoMode(), echoMode);
}

void TestProfileManager::dialogStartsInNewProfileMode()
{
    // Declared before the manager so that it outlives it: locals are destroyed in reverse order.
    TestEnvironment env;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.open());

    QCOMPARE(manager.windowTitle(), QStringLiteral("Profile Manager"));
    // Fixed at 426 by 370: the window cannot be resized.
    QCOMPARE(manager.size(), QSize(426, 370));
    QCOMPARE(manager.minimumSize(), QSize(426, 370));
    QCOMPARE(manager.maximumSize(), QSize(426, 370));

    // New-profile mode shows in this combination: the name can be edited, while New and Delete are
    // off because no profile is selected. Selecting a profile turns all three round.
    QVERIFY(driver.field("lineEditName")->isEnabled());
    QVERIFY(driver.field("lineEditName")->isClearButtonEnabled());
    QVERIFY(!driver.button("buttonNew")->isEnabled());
    QVERIFY(!driver.button("buttonDelete")->isEnabled());
    QVERIFY(driver.button("buttonSave")->isEnabled());
    // Being the default button is what lets Enter in a line edit trigger Save, which
    // enterInFormSaves relies on.
    QVERIFY(driver.button("buttonSave")->isDefault());
    QCOMPARE(driver.list()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!driver.list()->currentIndex().isValid());
}

void TestProfileManager::saveNeedsNameHostAndUsername_data()
{
    QTest::addColumn<ProfileFields>("fields");

    // The initialisers run name, host, username, password, group, secret. Each row spoils exactly
    // one required field and keeps the others valid, so a failing row points at the field whose
    // check is missing.
    QTest::newRow("no name") << ProfileFields { "", "vpn.example.org", "alice", "pw", "", "" };
    QTest::newRow("no host") << ProfileFields { "Office", "", "alice", "pw", "", "" };
    QTest::newRow("no user name") << ProfileFields { "Office", "vpn.example.org", "", "pw", "",
        "" };
    QTest::newRow("name of blanks only")
        << ProfileFields { "   ", "vpn.example.org", "alice", "pw", "", "" };
    QTest::newRow("host of blanks only") << ProfileFields { "Office", "  ", "alice", "pw", "", "" };
}

void TestProfileManager::saveNeedsNameHostAndUsername()
{
    QFETCH(ProfileFields, fields);

    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.open());

    QVERIFY(driver.fill(fields));
    driver.click("buttonSave");

    // A Save that succeeds hides the dialog, so a dialog still visible means the click was turned
    // down. It is turned down silently: not even the tips box appears.
    QVERIFY(manager.isVisible());
    QCOMPARE(boxes.seen(), QStringList());
    QVERIFY(manager.profiles.isEmpty());
    QCOMPARE(driver.listed(), QStringList());
    // Nothing at all was written. Saving an empty set of profiles would have left the text of an
    // empty JSON object, as deletingLastProfileEmptiesEverything shows.
    QCOMPARE(readFile(env.configPath(ProfileFile)), QByteArray());
    // What was typed stays for the user to complete.
    QCOMPARE(texts(driver.shown()), texts(fields));
}

void TestProfileManager::tipsBoxOnlyForFirstProfile()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    const QString first = uniqueName(QStringLiteral("Tips first"));
    const QString second = uniqueName(QStringLiteral("Tips second"));

    QVERIFY(driver.saveNewProfile({ first, "a.example.org", "alice", "", "", "" }));
    // seen() accumulates over the whole test. The list staying at one entry after the second save
    // therefore means that save raised no box, and the last check expects two.
    QCOMPARE(boxes.seen(), QStringList { Tips });

    QVERIFY(driver.saveNewProfile({ second, "b.example.org", "bob", "", "", "" }));
    QCOMPARE(boxes.seen(), QStringList { Tips });

    // Once every profile is gone, the next one is a first one again.
    QVERIFY(driver.open());
    driver.clickRow(first);
    // One row click is enough for two deletions: once the first profile is gone the remaining one
    // becomes selected, and the second click removes it.
    driver.click("buttonDelete");
    driver.click("buttonDelete");
    QCOMPARE(driver.listed(), QStringList());
    QVERIFY(driver.saveNewProfile({ first, "a.example.org", "alice", "", "", "" }));
    QCOMPARE(boxes.seen(), (QStringList { Tips, Tips }));
}

void TestProfileManager::savedFieldsAreTrimmedButNotPassword_data()
{
    // The name has its own column because it is pasted, not typed: a typed tab would move the
    // focus and a typed line break would act as Enter. The name inside typed stays empty and is
    // not used.
    QTest::addColumn<QString>("pastedName");
    QTest::addColumn<ProfileFields>("typed");
    QTest::addColumn<ProfileFields>("stored");

    QTest::newRow("blanks around every field")
        << QStringLiteral("  Padded  ")
        << ProfileFields { "", " vpn.example.org ", " alice ", "  pass word  ", " staff ", " s3 " }
        << ProfileFields { "Padded", "vpn.example.org", "alice", "  pass word  ", "staff", "s3" };
    QTest::newRow("pasted line break after the name")
        << QStringLiteral("Pasted\n")
        << ProfileFields { "", "vpn.example.org", "alice", " pw", "", "" }
        << ProfileFields { "Pasted", "vpn.example.org", "alice", " pw", "", "" };
    // The non-breaking space counts as white space for trimming just like the tab, while the
    // blanks around the password in the same row must survive.
    QTest::newRow("tab and non-breaking space around a non-ASCII name")
        << QStringLiteral("\tBüro Zürich\u00a0")
        << ProfileFields { "", "vpn.example.org", "jörg", " 密码 ", "", "" }
        << ProfileFields { "Büro Zürich", "vpn.example.org", "jörg", " 密码 ", "", "" };
}

void TestProfileManager::savedFieldsAreTrimmedButNotPassword()
{
    QFETCH(QString, pastedName);
    QFETCH(ProfileFields, typed);
    QFETCH(ProfileFields, stored);
    // A suffix keeps this run's entries apart; it goes inside the blanks that trimming removes.
    const QString name = uniqueName(stored.name);
    // Has to run before stored.name is overwritten, because the old name is the search text. For
    // the first row "  Padded  " turns into two blanks, the unique name and two blanks, so
    // trimming still has something to remove.
    pastedName.replace(stored.name, name);
    stored.name = name;

    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.open());
    QVERIFY(driver.paste("lineEditName", pastedName));
    QVERIFY(driver.type("lineEditHost", typed.host));
    QVERIFY(driver.type("lineEditUsername", typed.username));
    QVERIFY(driver.type("lineEditPassword", typed.password));
    QVERIFY(driver.type("lineEditGroup", typed.group));
    QVERIFY(driver.type("lineEditSecretkey", typed.secret));
    driver.click("buttonSave");

    QCOMPARE(manager.profiles.keys(), QStringList { name });
    QCOMPARE(manager.profiles.value(name).toObject(), profileObject(stored));
    QCOMPARE(driver.listed(), QStringList { name });
    QCOMPARE(driver.currentName(), name);
    // The form is refilled from what was stored.
    QCOMPARE(driver.field("lineEditName")->text(), name);
    QCOMPARE(driver.field("lineEditHost")->text(), stored.host);

    // The store holds the password as typed, under the trimmed name.
    StoreProbe probe;
    // The click on Save can return before the store has finished writing. Reading without this
    // wait could find no entry yet.
    probe.waitForEarlierJobs();
    QCOMPARE(probe.password(name), stored.password);
}

void TestProfileManager::selectingProfileEntersExistingProfileMode()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    // The two profiles differ in all six fields, an empty group against "staff" included, so any
    // text left over from the other profile shows up when the selection changes.
    const ProfileFields alpha { uniqueName("Alpha"), "a.example.org", "alice", "pw a", "", "sa" };
    const ProfileFields beta { uniqueName("Beta"), "b.example.org", "bob", "pw b", "staff", "sb" };
    QVERIFY(driver.saveNewProfile(alpha));
    QVERIFY(driver.saveNewProfile(beta));

    // Reopened after a Save, the dialog shows the saved profile, ready to edit.
    QVERIFY(driver.open());
    QCOMPARE(driver.currentName(), beta.name);
    QCOMPARE(texts(driver.shown()), texts(beta));

    driver.clickRow(alpha.name);
    QCOMPARE(driver.currentName(), alpha.name);
    QCOMPARE(texts(driver.shown()), texts(alpha));
    QVERIFY(!driver.field("lineEditName")->isEnabled());
    QVERIFY(!driver.field("lineEditName")->isClearButtonEnabled());
    QVERIFY(driver.button("buttonNew")->isEnabled());
    QVERIFY(driver.button("buttonDelete")->isEnabled());

    // The name cannot be typed over, so Save overwrites the selected profile in place.
    QVERIFY(!driver.type("lineEditName", QStringLiteral("Renamed")));
    QVERIFY(driver.type("lineEditHost", QStringLiteral("new.example.org")));
    QVERIFY(driver.type("lineEditPassword", QStringLiteral("new pw")));
    driver.click("buttonSave");

    QVERIFY(!manager.isVisible());
    // Still two names: the edit replaced alpha's entry and did not add a third.
    QCOMPARE(driver.listed(), (QStringList { alpha.name, beta.name }));
    ProfileFields edited = alpha;
    edited.host = QStringLiteral("new.example.org");
    edited.password = QStringLiteral("new pw");
    QCOMPARE(manager.profiles.value(alpha.name).toObject(), profileObject(edited));
    // This is the box from the very first save; neither the second profile nor the overwrite
    // raised another.
    QCOMPARE(boxes.seen(), QStringList { Tips });
    StoreProbe probe;
    probe.waitForEarlierJobs();
    QCOMPARE(probe.password(alpha.name), QStringLiteral("new pw"));
}

void TestProfileManager::newEmptiesFormAfterSelection()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(
        driver.saveNewProfile({ uniqueName("Cleared"), "c.example.org", "carol", "pw", "g", "s" }));
    QVERIFY(driver.open());
    // Proves the form is in existing-profile mode before New is clicked. Otherwise the checks
    // below could pass on a form that had never left its starting state.
    QVERIFY(!driver.field("lineEditName")->isEnabled());

    driver.click("buttonNew");

    QCOMPARE(texts(driver.shown()), QStringList(6));
    QVERIFY(driver.field("lineEditName")->isEnabled());
    QVERIFY(driver.field("lineEditName")->isClearButtonEnabled());
    QVERIFY(!driver.button("buttonNew")->isEnabled());
    QVERIFY(!driver.button("buttonDelete")->isEnabled());
    // Current index and selection are separate states in a Qt item view, and clearing one does not
    // clear the other, so both are checked.
    QVERIFY(!driver.list()->currentIndex().isValid());
    QVERIFY(!driver.list()->selectionModel()->hasSelection());
    // New resets only the form; the saved profile is still there.
    QCOMPARE(manager.profiles.size(), 1);
}

void TestProfileManager::deletingOneOfThreeSelectsFirstRemaining()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    // Saved as delta, alpha, bravo but listed as alpha, bravo, delta. Deleting the middle row
    // tells the possible rules apart: staying on the same row, or taking the earliest saved, would
    // select delta, while the first in the list is alpha.
    const ProfileFields delta { uniqueName("Delta"), "d.example.org", "dave", "pw d", "", "sd" };
    const ProfileFields alpha { uniqueName("Alpha"), "a.example.org", "alice", "pw a", "", "sa" };
    const ProfileFields bravo { uniqueName("Bravo"), "b.example.org", "bob", "pw b", "", "sb" };
    for (const ProfileFields &fields : { delta, alpha, bravo })
        QVERIFY(driver.saveNewProfile(fields));

    QVERIFY(driver.open());
    driver.clickRow(bravo.name);
    driver.click("buttonDelete");

    QCOMPARE(driver.listed(), (QStringList { alpha.name, delta.name }));
    QCOMPARE(driver.currentName(), alpha.name);
    QCOMPARE(texts(driver.shown()), texts(alpha));
    QVERIFY(!driver.field("lineEditName")->isEnabled());
    QVERIFY(driver.button("buttonDelete")->isEnabled());
    // Delete asks nothing and leaves the dialog open.
    QVERIFY(manager.isVisible());
    QCOMPARE(boxes.seen(), QStringList { Tips });

    QByteArray file = readFile(env.configPath(ProfileFile));
    QVERIFY(file.contains(alpha.name.toUtf8()));
    QVERIFY(file.contains(delta.name.toUtf8()));
    QVERIFY(!file.contains(bravo.name.toUtf8()));

    StoreProbe probe;
    probe.waitForEarlierJobs();
    QCOMPARE(probe.password(bravo.name), StoreProbe::NoEntry);
    QCOMPARE(probe.password(alpha.name), alpha.password);

    // A profile that comes back under the deleted name finds none of the old credentials, while
    // the remaining profiles keep theirs.
    QVERIFY(writeFile(
        env.configPath(ProfileFile), file.replace(delta.name.toUtf8(), bravo.name.toUtf8())));
    // The file now lists delta's entry under bravo's name. A fresh manager reads it, so nothing
    // can come from the first manager's memory.
    ProfileManager restarted;
    QVERIFY(restarted.loadProfiles());
    // Comes after loadProfiles so that the reads it started count as earlier jobs. Without the
    // wait, the missing keys below could just mean that no answer had arrived yet.
    probe.waitForEarlierJobs();
    QVERIFY(restarted.profiles.contains(bravo.name));
    // contains() is used because reading an absent key as a string gives the same empty text as a
    // stored empty value.
    QVERIFY(!restarted.profiles.value(bravo.name).toObject().contains("secret"));
    QVERIFY(!restarted.profiles.value(bravo.name).toObject().contains("password"));
    QCOMPARE(restarted.profiles.value(alpha.name).toObject(), profileObject(alpha));
}

void TestProfileManager::deletingLastProfileEmptiesEverything()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    const ProfileFields only { uniqueName("Only"), "o.example.org", "olga", "pw", "g", "s" };
    QVERIFY(driver.saveNewProfile(only));

    QVERIFY(driver.open());
    // No row click is needed: reopened after a save, the dialog has the saved profile selected.
    driver.click("buttonDelete");

    QCOMPARE(driver.listed(), QStringList());
    QCOMPARE(texts(driver.shown()), QStringList(6));
    QVERIFY(driver.field("lineEditName")->isEnabled());
    QVERIFY(!driver.button("buttonNew")->isEnabled());
    QVERIFY(!driver.button("buttonDelete")->isEnabled());
    QVERIFY(manager.profiles.isEmpty());
    // The file is rewritten, not removed. This is how QJsonDocument prints an empty object in its
    // indented form.
    QCOMPARE(readFile(env.configPath(ProfileFile)), QByteArray("{\n}\n"));

    StoreProbe probe;
    probe.waitForEarlierJobs();
    QCOMPARE(probe.password(only.name), StoreProbe::NoEntry);
    // The empty form names no profile, so no password entry is written for it.
    QCOMPARE(probe.password(QString()), StoreProbe::NoEntry);
}

void TestProfileManager::sharedModelKeepsComboBoxInStep()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    QComboBox comboBoxHost;
    // The combo box and the dialog's list show the same model object, so rows added or removed by
    // the dialog reach both without any copying. The combo box is declared after the manager and
    // so is destroyed before it.
    comboBoxHost.setModel(manager.profileModel);
    ProfileDialogDriver driver(&manager);
    // Reads the texts through the combo box and not from the model, so the test sees what its user
    // would.
    auto comboItems = [&comboBoxHost] {
        QStringList items;
        for (int i = 0; i < comboBoxHost.count(); ++i)
            items << comboBoxHost.itemText(i);
        return items;
    };
    const QString zulu = uniqueName("Zulu");
    const QString echo = uniqueName("echo");
    const QString mike = uniqueName("Mike");

    QVERIFY(driver.saveNewProfile({ zulu, "z", "u", "", "", "" }));
    QCOMPARE(comboItems(), (QStringList { zulu }));
    QVERIFY(driver.saveNewProfile({ echo, "e", "u", "", "", "" }));
    QVERIFY(driver.saveNewProfile({ mike, "m", "u", "", "", "" }));
    // The order is case-sensitive, by character code: "M" is 77, "Z" is 90 and "e" is 101, so the
    // lower-case name comes last although it is first in the alphabet.
    QCOMPARE(comboItems(), (QStringList { mike, zulu, echo }));
    QCOMPARE(comboItems(), driver.listed());

    QVERIFY(driver.open());
    driver.clickRow(zulu);
    driver.click("buttonDelete");
    QCOMPARE(comboItems(), (QStringList { mike, echo }));
    QCOMPARE(comboItems(), driver.listed());
}

void TestProfileManager::profilesAndCredentialsSurviveRestart()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    const ProfileFields office { uniqueName("Office"), "vpn.example.org", "alice",
        "  blanks kept  ", "Staff", "shared secret" };
    const ProfileFields home { uniqueName("home"), "home.example.org", "jörg", "Grüße 密码 🔑", "",
        "geheim ß" };
    // Declared outside the block because the first manager is destroyed at its end, as when the
    // program exits, and the copy has to outlive it.
    QJsonObject before;
    {
        ProfileManager manager;
        QVERIFY(startLikeMainWindow(manager));
        ProfileDialogDriver driver(&manager);
        QVERIFY(driver.saveNewProfile(home));
        QVERIFY(driver.saveNewProfile(office));
        before = manager.profiles;
    }
    // Pins down the state before the restart. Without it, two equally incomplete objects would
    // pass the comparison of restarted.profiles with before.
    QCOMPARE(before.value(office.name).toObject(), profileObject(office));
    QCOMPARE(before.value(home.name).toObject(), profileObject(home));

    ProfileManager restarted;
    // Attached before the manager is started, since loading happens there and a signal sent
    // earlier would not be counted.
    QSignalSpy announced(&restarted, &ProfileManager::keyRestored);
    QVERIFY(startLikeMainWindow(restarted));
    // "O" is 79 and "h" is 104, so the office profile comes first although home was saved first.
    QCOMPARE(restarted.profileModel->stringList(), (QStringList { office.name, home.name }));

    // Names are available at once, credentials only later. One signal per profile is expected,
    // although each has both a password and a secret, and by then both must be back in profiles.
    QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 2, Waits::StoreMs);
    QCOMPARE(restarted.profiles, before);

    // The restored password is what the dialog shows for the profile.
    ProfileDialogDriver driver(&restarted);
    QVERIFY(driver.open());
    driver.clickRow(home.name);
    QCOMPARE(texts(driver.shown()), texts(home));
}

void TestProfileManager::nameLookingLikeSecretKeyKeepsItsOwnEntries_data()
{
    QTest::addColumn<QString>("lookalike");

    // Each of these is how a secret entry's key might naively be derived from "Alpha".
    QTest::newRow("suffix") << QStringLiteral("Alpha.secret");
    QTest::newRow("prefix") << QStringLiteral("secret:Alpha");
    QTest::newRow("line break inside") << QStringLiteral("Alpha\nsecret");
    QTest::newRow("control character inside") << QStringLiteral("Alpha\x1fsecret");
}

void TestProfileManager::nameLookingLikeSecretKeyKeepsItsOwnEntries()
{
    QFETCH(QString, lookalike);
    // The row's tag goes into the name, so rows do not share store entries even within one run.
    const QString alphaName = uniqueName(QStringLiteral("Alpha ") + QTest::currentDataTag());
    // Puts the real unique name into the pattern: "secret:Alpha" becomes "secret:" followed by
    // alphaName. Calling uniqueName separately for the second profile could break the likeness
    // that the test is about.
    lookalike.replace(QStringLiteral("Alpha"), alphaName);

    TestEnvironment env;
    MessageBoxWatcher boxes;
    // All four credentials differ. If alpha's secret and the other profile's password shared a
    // key, the later write would replace the earlier one and a comparison after the restart would
    // fail.
    const ProfileFields alpha { alphaName, "a.example.org", "alice", "alpha pw", "",
        "alpha secret" };
    const ProfileFields other { lookalike, "o.example.org", "oscar", "other pw", "",
        "other secret" };
    {
        ProfileManager manager;
        QVERIFY(startLikeMainWindow(manager));
        ProfileDialogDriver driver(&manager);
        QVERIFY(driver.saveNewProfile(alpha));
        // Pasted, so a line break gets into the single-line field as it would for a user.
        QVERIFY(driver.open());
        // The reopened dialog has alpha selected with its name locked; New frees the name field
        // for the paste.
        driver.click("buttonNew");
        QVERIFY(driver.paste("lineEditName", other.name));
        QVERIFY(driver.type("lineEditHost", other.host));
        QVERIFY(driver.type("lineEditUsername", other.username));
        QVERIFY(driver.type("lineEditPassword", other.password));
        QVERIFY(driver.type("lineEditSecretkey", other.secret));
        driver.click("buttonSave");
        QCOMPARE(manager.profiles.keys().size(), 2);
    }

    ProfileManager restarted;
    QVERIFY(restarted.loadProfiles());
    StoreProbe probe;
    // Covers the writes of the first manager as well as the reads just started by loadProfiles, so
    // the profiles are complete when compared.
    probe.waitForEarlierJobs();
    QCOMPARE(restarted.profiles.value(alpha.name).toObject(), profileObject(alpha));
    QCOMPARE(restarted.profiles.value(other.name).toObject(), profileObject(other));
    QCOMPARE(probe.password(alpha.name), alpha.password);
    QCOMPARE(probe.password(other.name), other.password);
}

void TestProfileManager::enterInFormSaves()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.open());
    const ProfileFields fields { uniqueName("Entered"), "e.example.org", "erin", "pw", "", "" };
    QVERIFY(driver.fill(fields));

    // Sent to a line edit, not to the Save button, so it is the dialog's default button that has
    // to respond.
    QTest::keyClick(driver.field("lineEditUsername"), Qt::Key_Return);

    QVERIFY(!manager.isVisible());
    QCOMPARE(manager.profiles.value(fields.name).toObject(), profileObject(fields));
}

void TestProfileManager::escapeStoresNothing()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.open());
    const ProfileFields fields { uniqueName("Escaped"), "x.example.org", "xavier", "pw", "", "" };
    QVERIFY(driver.fill(fields));

    // Escape only hides the dialog. The manager and its fields live on, which is why the text can
    // still be there when it is opened again.
    QTest::keyClick(driver.field("lineEditHost"), Qt::Key_Escape);

    QVERIFY(!manager.isVisible());
    QVERIFY(manager.profiles.isEmpty());
    QCOMPARE(readFile(env.configPath(ProfileFile)), QByteArray());
    QCOMPARE(boxes.seen(), QStringList());
    // Reopened, the dialog still holds what was typed.
    QVERIFY(driver.open());
    QCOMPARE(texts(driver.shown()), texts(fields));
}

// Supplies main() with the application object that widgets need. The .moc file is included
// afterwards because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestProfileManager)
#include "test_profilemanager.moc"
