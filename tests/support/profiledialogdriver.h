#pragma once

#include "profilefields.h"

#include <QString>
#include <QStringList>

class ProfileManager;
class QLineEdit;
class QListView;
class QPushButton;

// The main window's start-up steps for its profile dialog: load the file, list the names, and
// wire the dialog as after the window's first show. False when loading failed.
bool startLikeMainWindow(ProfileManager &manager);

// Works the profile dialog the way a person does: typing into its fields, clicking its buttons
// and rows. It finds the widgets by their object names, as the main window's tests do.
class ProfileDialogDriver final
{
public:
    explicit ProfileDialogDriver(ProfileManager *dialog);

    // Shows the dialog (again) and waits until it is on screen, as opening it from the main
    // window does; Save hides it.
    bool open();

    QLineEdit *field(const char *objectName) const;
    QPushButton *button(const char *objectName) const;
    QListView *list() const;

    // Replace a field's text, by selecting all of it and typing (any character, not only
    // Latin-1), or through the clipboard and Ctrl+V, the way a line break gets into a single-line
    // field. True when the field then shows exactly the text, so no input is lost unnoticed.
    bool type(const char *fieldName, const QString &text);
    bool paste(const char *fieldName, const QString &text);
    bool fill(const ProfileFields &fields);
    // Opens the dialog, starts a new profile, fills it in and clicks Save; true when the dialog
    // closed, as a Save that stored something does. The first profile brings up the Tips box, so
    // a MessageBoxWatcher must be alive.
    bool saveNewProfile(const ProfileFields &fields);
    ProfileFields shown() const;

    void click(const char *buttonName);
    void clickRow(const QString &name);

    QStringList listed() const;
    QString currentName() const;

private:
    ProfileManager *dialog;
};
