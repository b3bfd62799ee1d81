/*
 * Checks the zh_CN catalogue against the texts of the user interface. initTestCase() builds the
 * same form twice, once before and once after the translator is installed, and formTexts()
 * compares the two copies text by text. messages() asks Qt directly for texts by context, and
 * windowTitle() builds the real window. Both need the translator, which stays installed until
 * cleanupTestCase(). catalogueFollowsTheLocale() works apart from this with a translator of its
 * own.
 */
#include "ui_corvane.h"

#include "catalogue.h"
#include "configmanager.h"
#include "corvane.h"
#include "globals.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <QtTest>

class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void catalogueFollowsTheLocale_data();
    void catalogueFollowsTheLocale();
    void formTexts_data();
    void formTexts();
    void messages_data();
    void messages();
    void windowTitle();

private:
    // Reads one text of a built form: "object.property", or "tabWidget.N" for a tab's title.
    static QString textOf(QWidget *window, const QString &what);

    // Installing does not hand over ownership, so the translator is a member and outlives the time
    // it is installed.
    QTranslator translator;
    // A plain QWidget has no handler that calls retranslateUi() on a language change, so this copy
    // keeps its English texts after the translator is installed.
    QWidget englishWindow;
    Ui::Corvane englishForm;
    QWidget translatedWindow;
    Ui::Corvane translatedForm;
};

void TestTranslation::initTestCase()
{
    // The order is the point of this function: setupUi() looks the texts up at the moment it runs,
    // so the first form gets the source texts and the second the translated ones.
    englishForm.setupUi(&englishWindow);
    QVERIFY(loadCatalogue(translator, QLocale("zh_CN")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    translatedForm.setupUi(&translatedWindow);
}

void TestTranslation::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&translator);
}

QString TestTranslation::textOf(QWidget *window, const QString &what)
{
    // "lineEditOTP.placeholderText" splits into the object and its property, "tabWidget.2" into
    // the tab widget and the index 2.
    const QString name = what.section('.', 0, 0);
    const QString property = what.section('.', 1);
    if (name == "tabWidget")
        return window->findChild<QTabWidget *>(name)->tabText(property.toInt());
    QObject *object = window->findChild<QObject *>(name);
    // An object name that is not in the form gives a marker that carries the name, so the failure
    // message points to it.
    return object ? object->property(property.toLatin1().constData()).toString()
                  : QStringLiteral("<no %1>").arg(name);
}

void TestTranslation::catalogueFollowsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("found");

    QTest::newRow("Chinese (China) finds the catalogue") << "zh_CN" << true;
    QTest::newRow("English stays untranslated") << "en_US" << false;
    // Sharing the language is not enough: the catalogue for China must not be taken for another
    // territory.
    QTest::newRow("Chinese (Taiwan) stays untranslated") << "zh_TW" << false;
    QTest::newRow("German stays untranslated") << "de_DE" << false;
}

void TestTranslation::catalogueFollowsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(bool, found);

    // This translator is not installed, so loading into it leaves the lookups of the other tests
    // alone.
    QTranslator probe;
    QCOMPARE(loadCatalogue(probe, QLocale(locale)), found);
}

void TestTranslation::formTexts_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");

    const auto row = [](const char *what, const char *source, const char *translation) {
        QTest::newRow(what) << QString(what) << QString::fromUtf8(source)
                            << QString::fromUtf8(translation);
    };
    // The number is the tab's position, so these rows also fix the order of the tabs.
    row("tabWidget.0", "Gateway", "网关");
    row("tabWidget.1", "Status", "状态");
    row("tabWidget.2", "Setting", "设置");
    row("tabWidget.3", "About", "帮助");
    row("label_2.text", "Host:", "主机：");
    row("label.text", "OTP:", "OTP：");
    row("lineEditOTP.placeholderText", "One Time Password", "临时密码");
    row("buttonConnect.text", "Connect", "连接");
    row("buttonProfile.text", "+", "+");
    row("label_3.text", "Channel Type:", "通道类型：");
    row("label_8.text", "TLS CipherSuite:", "TLS 加密套件：");
    row("label_9.text", "DTLS CipherSuite:", "DTLS 加密套件：");
    row("label_17.text", "DTLS Port:", "DTLS 端口：");
    row("label_4.text", "Server Address:", "服务器地址：");
    row("label_6.text", "Local Address:", "本地地址：");
    row("label_5.text", "VPN Address:", "VPN 地址：");
    row("label_7.text", "MTU:", "MTU：");
    row("label_10.text", "DNS:", "DNS：");
    row("buttonDetails.text", "Details", "详情");
    row("checkBoxAutoLogin.text", "Connect to the last used VPN when Corvane is started",
        "启动应用后自动连接最近使用的 VPN");
    row("checkBoxMinimize.text", "Minimize Corvane on VPN connect", "VPN 连接成功后最小化当前窗口");
    row("checkBoxBlock.text", "Block connections to untrusted servers",
        "若服务器证书不可信，终止连接");
    row("checkBoxDebug.text", "Enable Debug logging", "开启调试日志");
    row("checkBoxCiscoCompat.text", "Cisco Protocol Compatibility", "兼容思科协议");
    row("checkBoxDtls.text", "Disable creation of DTLS channel", "不使用 DTLS 通道");
    row("checkBoxLang.text", "Use local language for the UI", "界面使用本地语言");
    row("buttonViewLog.text", "Connection logs", "连接日志");
    row("buttonSecurityTips.text", "Security tips", "安全提醒");
    // The links keep their markup and target; only the visible text changes.
    row("labelHelp.text", "Getting Help", "获取帮助");
    row("labelUpdate.text", "Check Updates", "检查更新");
    // Never translated: the About tab's heading and notice, and the window's empty title.
    row("labelLogo.text", "Corvane Secure Client", "Corvane Secure Client");
    row("label_16.text", "Corvane", "Corvane");
    row("label_14.text", "", "");
}

void TestTranslation::formTexts()
{
    QFETCH(QString, what);
    QFETCH(QString, source);
    QFETCH(QString, translation);

    const QString english = textOf(&englishWindow, what);
    // Without this check a source text that is missing from the form would go unnoticed: the
    // replacement would change nothing, and two equal untranslated texts would match.
    QVERIFY2(english.contains(source), qPrintable(english));
    // The expectation is the whole English text with just the source part exchanged, so markup
    // around it has to survive. For labelHelp.text, "Getting Help" becomes "获取帮助" and the link
    // around it stays as it was.
    QString expected = english;
    // Replacing an empty string would insert the translation at every position; label_14 has such
    // an empty source.
    if (!source.isEmpty())
        expected.replace(source, translation);
    QCOMPARE(textOf(&translatedWindow, what), expected);
}

void TestTranslation::messages_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");

    const auto row = [](const char *context, const char *source, const char *translation) {
        QTest::newRow(qPrintable(QString("%1: %2").arg(context, source)))
            << QString(context) << QString::fromUtf8(source) << QString::fromUtf8(translation);
    };
    // The tray menu and the texts the window sets from code.
    row("Corvane", "Connect Gateway", "连接网关");
    row("Corvane", "Disconnect Gateway", "断开网关");
    row("Corvane", "Show Panel", "显示窗口");
    row("Corvane", "Quit", "退出应用");
    row("Corvane", "Corvane Secure Client", "Corvane 安全客户端");
    // Source texts are matched character by character, so the space at the end belongs to the key,
    // and the translation has one too.
    row("Corvane", "Connected to: ", "已连接到： ");
    row("Corvane", "Disconnect", "断开");
    row("Corvane", "Connect", "连接");
    row("Corvane", "Log Viewer", "连接日志");
    row("Corvane", "Security Tips", "安全提醒");
    row("Corvane", "Couldn't open log file", "未能打开日志文件");
    row("Corvane", "Couldn't open README.md", "未能打开 README.md 文件");
    row("Corvane", "Failed to connect to morvix, please reinstall the software!",
        "未能连接到 morvix 服务，请重新安装本软件！");
    row("Corvane", "morvix on port 6210 runs as another user; not connecting",
        "端口 6210 上的 morvix 由其他用户运行，不予连接");
    row("Corvane", "Cannot tell which account runs morvix on port 6210; not connecting",
        "无法确定端口 6210 上的 morvix 由哪个账户运行，不予连接");
    row("Corvane", "The window stays open while the tunnel is up; disconnect first to close it",
        "隧道连接期间窗口保持打开；请先断开连接再关闭窗口");
    row("ConfigManager", "Couldn't open config file", "未能打开配置文件");
    row("DetailDialog", "Bytes Received:", "接收字节：");
    row("DetailDialog", "Bytes Sent:", "发送字节：");
    row("DetailDialog", "Destination", "地址");
    row("DetailDialog", "Excluded Routes", "排除路由");
    row("DetailDialog", "Prefix", "前缀");
    row("DetailDialog", "Secured Routes", "安全路由");
    row("DetailDialog", "Statistics", "统计");
    row("DetailDialog", "Statistics and Route Details", "流量统计和路由详情");
    row("ProfileManager", "Couldn't open profile file", "未能打开 profile 文件");
    row("ProfileManager", "Delete", "删除");
    row("ProfileManager", "Group:", "用户组：");
    row("ProfileManager", "Host:", "主机：");
    row("ProfileManager", "Name:", "名称：");
    row("ProfileManager", "New", "新建");
    row("ProfileManager", "Password:", "密码：");
    row("ProfileManager", "Profile Manager", "Profile 管理");
    row("ProfileManager", "Save", "保存");
    row("ProfileManager", "Secret:", "Secret:");
    row("ProfileManager",
        "This software can save passwords in the Keychain of the operating system to avoid "
        "plaintext passwords, but you should evaluate whether your usage scenarios allow saving "
        "passwords and avoid potential security risks.",
        "本软件具有可选的密码保存功能，其中密码将保存在操作系统的密钥串里。"
        "用户需评估自己的使用环境是否允许保存密码以及设备丢失可能带来的潜在风险。");
    row("ProfileManager", "Username:", "用户名：");
    row("ProfileManager", "required", "必须填写");
    row("QObject", "Error", "错误");
    row("QObject", "Tips", "提示");
    // This context is a class inside Qt that supplies the context menu of text fields. The
    // ampersand marks the shortcut letter, which the Chinese text keeps in brackets.
    row("QWidgetTextControl", "&Copy", "复制(&C)");
    row("QWidgetTextControl", "Copy &Link Location", "复制链接(&L)");
    row("QWidgetTextControl", "Select All", "全选");
}

void TestTranslation::messages()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, translation);

    // translate() gives back the source text when it finds no entry, so a missing translation
    // shows up as English text in the failure.
    QCOMPARE(QCoreApplication::translate(qPrintable(context), qPrintable(source)), translation);
}

void TestTranslation::windowTitle()
{
    TestEnvironment env;
    // The global is set before the window is built. As a child of the test object it is freed with
    // that object if a comparison returns early; the explicit delete takes it off the parent's
    // list.
    configManager = new ConfigManager(this);
    const Corvane window;
    // The title combines the translated client name with the version, so this line has to change
    // together with the version.
    QCOMPARE(window.windowTitle(), QString::fromUtf8("Corvane 安全客户端 v0.9.6"));
    QCOMPARE(window.findChild<QTabWidget *>("tabWidget")->tabText(3), QString::fromUtf8("帮助"));
    delete configManager;
    configManager = nullptr;
}

QTEST_MAIN(TestTranslation)
#include "test_translation.moc"
