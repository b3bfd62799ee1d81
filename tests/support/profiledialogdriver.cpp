/*
 * Drives the profile dialog with synthetic key and mouse events, so input passes through the
 * widgets' own handling instead of their setters. Widgets are looked up afresh by object name on
 * each use. Filling compares each field with the text it was given and stops at the first
 * mismatch, and saving is judged by whether the dialog is still visible.
 */
#include "profiledialogdriver.h"

#include "profilemanager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

bool startLikeMainWindow(ProfileManager &manager)
{
    if (!manager.loadProfiles())
        return false;
    manager.updateProfileList();
    manager.setupConnections();
    return true;
}

ProfileDialogDriver::ProfileDialogDriver(ProfileManager *dialog)
    : dialog(dialog)
{ }

bool ProfileDialogDriver::open()
{
    dialog->show();
    dialog->activateWindow();
    return QTest::qWaitForWindowActive(dialog);
}

QLineEdit *ProfileDialogDriver::field(const char *objectName) const
{
    // Null when no child has both this name and this type; the methods here use the result
    // unchecked, so a renamed widget must be renamed in them too.
    return dialog->findChild<QLineEdit *>(QLatin1String(objectName));
}

QPushButton *ProfileDialogDriver::button(const char *objectName) const
{
    return dialog->findChild<QPushButton *>(QLatin1String(objectName));
}

QListView *ProfileDialogDriver::list() const
{
    return dialog->findChild<QListView *>(QStringLiteral("listProfile"));
}

bool ProfileDialogDriver::type(const char *fieldName, const QString &text)
{
    QLineEdit *edit = field(fieldName);
    // Clearing is a step of its own because an empty text sends no keys below, and the old content
    // would otherwise stay.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    // QTest::keyClicks sends Latin-1 only; a key event carrying the character's text is what an
    // input method delivers for the rest.
    for (int i = 0; i < text.size(); ++i) {
        // A character above U+FFFF takes two QChars and must travel in one event. For "a",
        // U+1F600, "b" the size is 4: the loop sends index 0 alone, then 1 and 2 together, then 3.
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(
            QTest::Click, edit, Qt::Key_unknown, text.mid(i, length), Qt::NoModifier);
        i += length - 1;
    }
    return edit->text() == text;
}

bool ProfileDialogDriver::paste(const char *fieldName, const QString &text)
{
    QLineEdit *edit = field(fieldName);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Replaces the clipboard's content and does not put the old one back.
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    return edit->text() == text;
}

bool ProfileDialogDriver::fill(const ProfileFields &fields)
{
    return type("lineEditName", fields.name) && type("lineEditHost", fields.host)
        && type("lineEditUsername", fields.username) && type("lineEditPassword", fields.password)
        && type("lineEditGroup", fields.group) && type("lineEditSecretkey", fields.secret);
}

bool ProfileDialogDriver::saveNewProfile(const ProfileFields &fields)
{
    if (!open())
        return false;
    // A disabled button ignores clicks, so New is pressed only when it can act.
    if (button("buttonNew")->isEnabled())
        click("buttonNew");
    if (!fill(fields))
        return false;
    click("buttonSave");
    // The click is delivered synchronously, so the handler for Save has already run when
    // visibility is read.
    return !dialog->isVisible();
}

ProfileFields ProfileDialogDriver::shown() const
{
    return { field("lineEditName")->text(), field("lineEditHost")->text(),
        field("lineEditUsername")->text(), field("lineEditPassword")->text(),
        field("lineEditGroup")->text(), field("lineEditSecretkey")->text() };
}

void ProfileDialogDriver::click(const char *buttonName)
{
    QTest::mouseClick(button(buttonName), Qt::LeftButton);
}

void ProfileDialogDriver::clickRow(const QString &name)
{
    QListView *view = list();
    const int row = listed().indexOf(name);
    // The name must be listed, and the first match wins. visualRect() answers in viewport
    // coordinates, which is why the click goes to the viewport and not to the view.
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

QStringList ProfileDialogDriver::listed() const
{
    // Keeps the model's order, so a position in this list is also the row number that clickRow()
    // needs.
    QStringList names;
    const QAbstractItemModel *model = list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    return names;
}

QString ProfileDialogDriver::currentName() const
{
    // With no current row the index is invalid and the result is an empty string.
    return list()->currentIndex().data().toString();
}
