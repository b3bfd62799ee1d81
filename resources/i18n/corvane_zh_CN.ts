<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ConfigManager</name>
    <message>
        <location filename="../../settings/configmanager.cpp" line="+34"/>
        <location line="+14"/>
        <source>Couldn&apos;t open config file</source>
        <translation>未能打开配置文件</translation>
    </message>
</context>
<context>
    <name>Corvane</name>
    <message>
        <location filename="../../ui/corvane.ui" line="+17"/>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Host:</source>
        <translation>主机：</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>OTP:</source>
        <translation>OTP：</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>One Time Password</source>
        <translation>临时密码</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>+</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Manage profiles</source>
        <translation>管理 Profile</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Create, edit or delete connection profiles</source>
        <translation>新建、编辑或删除连接 Profile</translation>
    </message>
    <message>
        <location line="+36"/>
        <location filename="../../ui/corvane_controller.cpp" line="+187"/>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Channel Type:</source>
        <translation>通道类型：</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>TLS CipherSuite:</source>
        <translation>TLS 加密套件：</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>DTLS CipherSuite:</source>
        <translation>DTLS 加密套件：</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>DTLS Port:</source>
        <translation>DTLS 端口：</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Server Address:</source>
        <translation>服务器地址：</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Local Address:</source>
        <translation>本地地址：</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>VPN Address:</source>
        <translation>VPN 地址：</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>MTU:</source>
        <translation>MTU：</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>DNS:</source>
        <translation>DNS：</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>Details</source>
        <translation>详情</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Connect to the last used VPN when Corvane is started</source>
        <translation>启动应用后自动连接最近使用的 VPN</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Minimize Corvane on VPN connect</source>
        <translation>VPN 连接成功后最小化当前窗口</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Block connections to untrusted servers</source>
        <translation>若服务器证书不可信，终止连接</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Enable Debug logging</source>
        <translation>开启调试日志</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Cisco Protocol Compatibility</source>
        <translation>兼容思科协议</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Disable creation of DTLS channel</source>
        <translation>不使用 DTLS 通道</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Use local language for the UI</source>
        <translation>界面使用本地语言</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>About</source>
        <translation>帮助</translation>
    </message>
    <message>
        <location line="+47"/>
        <source>Connection logs</source>
        <translation>连接日志</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Security tips</source>
        <translation>安全提醒</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Getting Help&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;获取帮助&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Check Updates&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;检查更新&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../../ui/corvane.cpp" line="+50"/>
        <source>Corvane Secure Client</source>
        <translation>Corvane 安全客户端</translation>
    </message>
    <message>
        <location filename="../../ui/corvane_controller.cpp" line="+0"/>
        <source>Disconnect</source>
        <translation>断开</translation>
    </message>
    <message>
        <location line="-27"/>
        <source>Connected to: </source>
        <translation>已连接到： </translation>
    </message>
    <message>
        <location line="+74"/>
        <source>Failed to connect to morvix, please reinstall the software!</source>
        <translation>未能连接到 morvix 服务，请重新安装本软件！</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>morvix on port 6210 runs as another user; not connecting</source>
        <translation>端口 6210 上的 morvix 由其他用户运行，不予连接</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Cannot tell which account runs morvix on port 6210; not connecting</source>
        <translation>无法确定端口 6210 上的 morvix 由哪个账户运行，不予连接</translation>
    </message>
    <message>
        <location filename="../../ui/corvane_tray.cpp" line="+10"/>
        <source>Connect Gateway</source>
        <translation>连接网关</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Disconnect Gateway</source>
        <translation>断开网关</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Show Panel</source>
        <translation>显示窗口</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Quit</source>
        <translation>退出应用</translation>
    </message>
    <message>
        <location line="+54"/>
        <source>The window stays open while the tunnel is up; disconnect first to close it</source>
        <translation>隧道连接期间窗口保持打开；请先断开连接再关闭窗口</translation>
    </message>
    <message>
        <location filename="../../ui/corvane_viewers.cpp" line="+32"/>
        <source>Couldn&apos;t open README.md</source>
        <translation>未能打开 README.md 文件</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Security Tips</source>
        <translation>安全提醒</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Couldn&apos;t open log file</source>
        <translation>未能打开日志文件</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Log Viewer</source>
        <translation>连接日志</translation>
    </message>
    <message>
        <location filename="../../ui/tunnelnotifier.cpp" line="+29"/>
        <source>VPN connection lost — reconnecting to %1</source>
        <translation>VPN 连接已断开，正在重新连接到 %1</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>VPN connection closed by morvix</source>
        <translation>VPN 连接已被 morvix 关闭</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Lost contact with morvix; the VPN state is unknown</source>
        <translation>与 morvix 失去联系，VPN 状态未知</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>VPN connection restored: %1</source>
        <translation>VPN 连接已恢复：%1</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>VPN connection lost: %1</source>
        <translation>VPN 连接已断开：%1</translation>
    </message>
</context>
<context>
    <name>DetailDialog</name>
    <message>
        <location filename="../../ui/detaildialog.ui" line="+14"/>
        <source>Statistics and Route Details</source>
        <translation>流量统计和路由详情</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Statistics</source>
        <translation>统计</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Bytes Sent:</source>
        <translation>发送字节：</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>Bytes Received:</source>
        <translation>接收字节：</translation>
    </message>
    <message>
        <location line="+44"/>
        <location line="+21"/>
        <source>Excluded Routes</source>
        <translation>排除路由</translation>
    </message>
    <message>
        <location line="+49"/>
        <location line="+18"/>
        <source>Secured Routes</source>
        <translation>安全路由</translation>
    </message>
    <message>
        <location filename="../../ui/detaildialog.cpp" line="+46"/>
        <source>Destination</source>
        <translation>地址</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Prefix</source>
        <translation>前缀</translation>
    </message>
</context>
<context>
    <name>KeyChainClass</name>
    <message>
        <location filename="../../settings/keychainclass.cpp" line="+29"/>
        <source>Read key failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Write key failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Delete key failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProfileManager</name>
    <message>
        <location filename="../../settings/profilemanager.ui" line="+14"/>
        <source>Profile Manager</source>
        <translation>Profile 管理</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Profiles</source>
        <translation>Profile 列表</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <location line="+10"/>
        <location line="+17"/>
        <location line="+17"/>
        <source>required</source>
        <translation>必须填写</translation>
    </message>
    <message>
        <location line="-27"/>
        <source>Host:</source>
        <translation>主机：</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Username:</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Group:</source>
        <translation>用户组：</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Secret:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+38"/>
        <source>New</source>
        <translation>新建</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <location filename="../../settings/profilemanager.cpp" line="+89"/>
        <location line="+194"/>
        <source>Couldn&apos;t open profile file</source>
        <translation>未能打开 profile 文件</translation>
    </message>
    <message>
        <location line="-82"/>
        <source>Saved passwords could not be read from the credential store: %1</source>
        <translation>无法从系统钥匙串读取已保存的密码：%1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>A password could not be saved in the credential store: %1</source>
        <translation>无法将密码保存到系统钥匙串：%1</translation>
    </message>
    <message>
        <location line="+168"/>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>This software can save passwords in the Keychain of the operating system to avoid plaintext passwords, but you should evaluate whether your usage scenarios allow saving passwords and avoid potential security risks.</source>
        <translation>本软件具有可选的密码保存功能，其中密码将保存在操作系统的密钥串里。用户需评估自己的使用环境是否允许保存密码以及设备丢失可能带来的潜在风险。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../../app/messagebox.cpp" line="+21"/>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>QWidgetTextControl</name>
    <message>
        <location filename="../../ui/textbrowser.cpp" line="+18"/>
        <source>&amp;Copy</source>
        <translation>复制(&amp;C)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Copy &amp;Link Location</source>
        <translation>复制链接(&amp;L)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
</context>
</TS>
