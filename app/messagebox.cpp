#include "messagebox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

void showBox(QMessageBox::Icon icon, const QString &title, const QString &text, QWidget *parent)
{
    QMessageBox box(icon, title, QString(), QMessageBox::Ok, parent);
    // Texts can come from the agent; never let them draw links or markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}

} // namespace

void showError(const QString &text, QWidget *parent)
{
    showBox(QMessageBox::Critical, QCoreApplication::translate("QObject", "Error"), text, parent);
}

void showTips(const QString &text, QWidget *parent)
{
    showBox(QMessageBox::Information, QCoreApplication::translate("QObject", "Tips"), text, parent);
}
