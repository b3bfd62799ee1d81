/*
 * Sets up the client's main window and the first steps of a session. The constructor builds the
 * form, then styles, sizes and places the window, and last fills the host box through
 * ProfileManager, whose keyRestored signal starts autoLogin(). Showing the window starts
 * afterShowOneTime() by timer.
 */
#include "corvane.h"
#include "ui_corvane.h"

#include "configmanager.h"
#include "globals.h"
#include "jsonrpcwebsocketclient.h"
#include "profilemanager.h"
#include "timings.h"

#include <QFile>
#include <QScreen>
#include <QShowEvent>
#include <QStringListModel>
#include <QSysInfo>
#include <QTimer>

namespace {

constexpr QSize defaultSize(490, 330);
constexpr int hiDpiLift = 120;

} // namespace

Corvane::Corvane(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Corvane)
{
    ui->setupUi(this);
    setupWindow();

    // Return does nothing while the field is empty or rpc is null or not connected.
    connect(ui->lineEditOTP, &QLineEdit::returnPressed, this, [this] {
        if (!ui->lineEditOTP->text().isEmpty() && rpc && rpc->isConnected())
            connectVPN(false);
    });

    loadProfiles();
}

Corvane::~Corvane()
{
    delete ui;
}

void Corvane::setupWindow()
{
    setWindowFlags(Qt::Dialog);
    setWindowTitle(tr("Corvane Secure Client") + QStringLiteral(" v") + appVersion);

    QFile styleSheetFile(QStringLiteral(":/resource/style.qss"));
    if (styleSheetFile.open(QIODevice::ReadOnly)) {
        setStyleSheet(styleSheet() + QString::fromLatin1(styleSheetFile.readAll()));
        styleSheetFile.close();
    }
    setWindowIcon(QIcon(QStringLiteral(":/assets/corvane64.png")));

    // The link targets are build settings; the form marks where each goes with %1, so the
    // catalogue holds one text per link whatever the targets are.
    ui->labelHelp->setText(ui->labelHelp->text().arg(QStringLiteral(CORVANE_ISSUES_URL)));
    ui->labelUpdate->setText(ui->labelUpdate->text().arg(QStringLiteral(CORVANE_RELEASES_URL)));
    ui->label_16->setText(ui->label_16->text().arg(QStringLiteral(CORVANE_HOME_URL)));

    // Linux and macOS scale the form on high-density screens; elsewhere the compact size fits.
    QScreen *screen = this->screen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QString kernel = QSysInfo::kernelType();
    const bool scaledUnix
        = ratio > 1.0 && (kernel == QLatin1String("linux") || kernel == QLatin1String("darwin"));
    // Fixed before the placing below, which depends on the frame's size.
    setFixedSize(scaledUnix ? size() : defaultSize);

    if (screen) {
        // With the frame at the origin, a 1920x1080 screen and a 490x330 window give (959,539) -
        // (244,164) = (715,375); the lift makes that y 255.
        QPoint topLeft = screen->geometry().center() - frameGeometry().center();
        if (ratio > 1.0)
            topLeft.ry() -= hiDpiLift;
        move(topLeft);
    }
    ui->lineEditOTP->setFocus(Qt::OtherFocusReason);
}

void Corvane::loadProfiles()
{
    profileManager = new ProfileManager(this);
    // After a failed load the box gets no model and autoLogin() stays unconnected.
    if (!profileManager->loadProfiles())
        return;
    profileManager->updateProfileList();
    ui->comboBoxHost->setModel(profileManager->profileModel);

    const QString lastProfile = configManager->config.value(ConfigKey::LastProfile).toString();
    // A remembered profile that is no longer in the list gives way to the first one.
    if (!lastProfile.isEmpty() && profileManager->profileModel->stringList().contains(lastProfile))
        ui->comboBoxHost->setCurrentText(lastProfile);
    else
        ui->comboBoxHost->setCurrentIndex(0);

    connect(profileManager, &ProfileManager::keyRestored, this, &Corvane::autoLogin);
}

void Corvane::showEvent(QShowEvent *event)
{
    // A null trayIcon marks the first show; a further show while it is still null schedules
    // another run.
    if (!trayIcon)
        QTimer::singleShot(Timings::FirstShowDelay, this, &Corvane::afterShowOneTime);
    event->accept();
}
