#include "corvane.h"
#include "ui_corvane.h"

// Placeholder until the controller lands.
void Corvane::afterShowOneTime() {}
void Corvane::configVPN() {}
void Corvane::connectVPN(bool) {}
void Corvane::disconnectVPN() {}
void Corvane::getVPNStatus() {}
void Corvane::on_buttonConnect_clicked() {}
void Corvane::on_buttonProfile_clicked() {}
void Corvane::on_buttonViewLog_clicked() {}
void Corvane::on_buttonDetails_clicked() {}
void Corvane::on_buttonSecurityTips_clicked() {}
void Corvane::closeEvent(QCloseEvent *) {}
void Corvane::autoLogin(const QString &) {}
