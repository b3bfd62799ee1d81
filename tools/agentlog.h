#pragma once

#include <QString>

// The simulated agent's log, "morvix.log" in the directory the front end named in its last
// "config". Every line is appended on its own, with the file opened and closed around it, so the
// front end's log viewer can read the file at any moment and sees everything written so far.
// Callers pass only text that may be shown to anyone: never a password or a secret.
class AgentLog final
{
public:
    static const char FileName[];

    void setDirectory(const QString &directory);
    void setDebug(bool enabled) { debugEnabled = enabled; }
    QString filePath() const;

    void info(const QString &text) const { write("INFO", text); }
    void error(const QString &text) const { write("ERROR", text); }
    void debug(const QString &text) const;

private:
    void write(const char *level, const QString &text) const;

    QString directory;
    bool debugEnabled = false;
};
