#pragma once

#include <QString>

class QWidget;

// Every error box of the program goes through showError, so they all look alike.
void showError(const QString &text, QWidget *parent = nullptr);
void showTips(const QString &text, QWidget *parent = nullptr);
