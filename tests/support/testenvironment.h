#pragma once

#include <QString>
#include <QTemporaryDir>

class QWidget;

// A private configuration and temporary directory for one test, wired into the process-wide
// values, so no test ever reads or writes the user's own files.
class TestEnvironment final
{
public:
    TestEnvironment();

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString configPath(const QString &fileName) const;
    QString tempPath(const QString &fileName) const;

private:
    QTemporaryDir dir;
};

// True when a Secret Service answers on the session bus. Suites that need the credential store
// call it first and fail with a clear message instead of waiting on a store that is not there.
bool secretServiceAvailable();
#define REQUIRE_SECRET_SERVICE()                                                                   \
    do {                                                                                           \
        if (!secretServiceAvailable())                                                             \
            QFAIL("No Secret Service on the session bus: run the suite through scripts/test, "     \
                  "which starts a throwaway keyring");                                             \
    } while (false)

// Closes the next modal box that opens (from a timer, because exec() blocks) and returns its text
// through the given string; used to see and dismiss error and tips boxes.
void closeNextMessageBox(QString *text = nullptr, QString *title = nullptr);

bool writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);
