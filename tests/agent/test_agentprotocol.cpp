/*
 * Checks, with fixed inputs and expected results, the functions that turn settings and profiles
 * into request parameters and turn JSON reply values into structs, flags and display text. Most
 * tests come in pairs: a _data slot fills a table, and the slot of the same name runs once per
 * row, fetches the columns by name and compares. Replies are written as JSON text and parsed by
 * json(), so the readers get real QJsonValue objects. The tests share no state and can run alone
 * or in any order. Many rows pin down what happens to members of the wrong type: they read as a
 * default, not as a failure.
 */
#include "agentprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Parses one JSON value from a literal: json("0") reads [0] and returns the number 0. Text that
// does not parse gives an empty array, whose element 0 is Undefined, so a typo in a row turns up
// as an Undefined value and not as a parse failure.
QJsonValue json(const char *text)
{
    // Wrapped in an array so scalars parse as well.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

// The parts of the agent protocol that need no window: the fixed ids, the parameters the front
// end builds, and how it reads the agent's replies.
class TestAgentProtocol : public QObject
{
    Q_OBJECT

private slots:
    void requestIdsAreTheAgentsOwn();
    void endpointIsTheLoopbackRpcPath();

    // Qt Test finds the table of a test by name: the _data slot must be called exactly like its
    // test plus the suffix, or the QFETCH calls in the test have no columns to read.
    void configParamsFollowTheFourSettings_data();
    void configParamsFollowTheFourSettings();
    void configParamsCarryPathNameAndVersionUnchanged();

    void connectParamsAppendTheOneTimePassword_data();
    void connectParamsAppendTheOneTimePassword();

    void connectSuccessIsDecidedByType_data();
    void connectSuccessIsDecidedByType();

    void errorReplyIsRecognisedByCode_data();
    void errorReplyIsRecognisedByCode();

    void statusReadsMembersWithDefaults_data();
    void statusReadsMembersWithDefaults();
    void statusReadsSplitRoutesAsGiven();

    void statReadsCounters_data();
    void statReadsCounters();

    void replyTextShowsOnlyStrings_data();
    void replyTextShowsOnlyStrings();
    void shownTextCutsOnlyRunawayText_data();
    void shownTextCutsOnlyRunawayText();
};

void TestAgentProtocol::requestIdsAreTheAgentsOwn()
{
    // The agent routes by these numbers; a renumbering would break the conversation silently.
    QCOMPARE(int(StatusId), 0);
    QCOMPARE(int(ConfigId), 1);
    QCOMPARE(int(ConnectId), 2);
    QCOMPARE(int(DisconnectId), 3);
    QCOMPARE(int(ReconnectId), 4);
    // The numbers jump from 4 to 6. Id 5 has no constant in this list, so the ids cannot be
    // treated as an unbroken sequence.
    QCOMPARE(int(TunnelLostId), 6);
    QCOMPARE(int(StatId), 7);
}

void TestAgentProtocol::endpointIsTheLoopbackRpcPath()
{
    // QUrl takes the address apart and each piece is compared with its own constant, so agentUrl
    // cannot drift away from agentHost, agentPort and agentPath.
    const QUrl url(QString::fromLatin1(agentUrl));
    QCOMPARE(url.scheme(), QStringLiteral("ws"));
    QCOMPARE(url.host(), QString::fromLatin1(agentHost));
    QCOMPARE(url.port(), int(agentPort));
    QCOMPARE(url.path(), QString::fromLatin1(agentPath));
    // The literal pins the value itself: the pieces above would still agree if the URL and its
    // constants were all changed together.
    QCOMPARE(QString::fromLatin1(agentUrl), QStringLiteral("ws://127.0.0.1:6210/rpc"));
}

void TestAgentProtocol::configParamsFollowTheFourSettings_data()
{
    // The first four columns are inputs, the last two are the members derived from them: debug
    // selects "Debug" or "Info", and skipVerify is the negation of block. ciscoCompat and noDtls
    // pass through as they are and need no expected column.
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("block");
    QTest::addColumn<bool>("ciscoCompat");
    QTest::addColumn<bool>("noDtls");
    QTest::addColumn<QString>("logLevel");
    QTest::addColumn<bool>("skipVerify");

    // Every combination: each setting must reach its own member and no other.
    QTest::newRow("all off") << false << false << false << false << "Info" << true;
    QTest::newRow("dtls off") << false << false << false << true << "Info" << true;
    QTest::newRow("cisco") << false << false << true << false << "Info" << true;
    QTest::newRow("cisco, dtls off") << false << false << true << true << "Info" << true;
    // Blocking untrusted servers means not skipping verification, so block true gives skip_verify
    // false. The two are opposites in all sixteen rows.
    QTest::newRow("block (the default)") << false << true << false << false << "Info" << false;
    QTest::newRow("block, dtls off") << false << true << false << true << "Info" << false;
    QTest::newRow("block, cisco") << false << true << true << false << "Info" << false;
    QTest::newRow("block, cisco, dtls off") << false << true << true << true << "Info" << false;
    // From here on debug is set; compared with the eight rows before, only the log level changes.
    QTest::newRow("debug") << true << false << false << false << "Debug" << true;
    QTest::newRow("debug, dtls off") << true << false << false << true << "Debug" << true;
    QTest::newRow("debug, cisco") << true << false << true << false << "Debug" << true;
    QTest::newRow("debug, cisco, dtls off") << true << false << true << true << "Debug" << true;
    QTest::newRow("debug, block") << true << true << false << false << "Debug" << false;
    QTest::newRow("debug, block, dtls off") << true << true << false << true << "Debug" << false;
    QTest::newRow("debug, block, cisco") << true << true << true << false << "Debug" << false;
    QTest::newRow("all on") << true << true << true << true << "Debug" << false;
}

void TestAgentProtocol::configParamsFollowTheFourSettings()
{
    QFETCH(bool, debug);
    QFETCH(bool, block);
    QFETCH(bool, ciscoCompat);
    QFETCH(bool, noDtls);
    QFETCH(QString, logLevel);
    QFETCH(bool, skipVerify);

    // Each field is assigned by name, so a new member order in AgentSettings cannot swap two
    // settings here.
    AgentSettings settings;
    settings.debug = debug;
    settings.block = block;
    settings.ciscoCompat = ciscoCompat;
    settings.noDtls = noDtls;
    const QJsonObject params = configParams(settings, QStringLiteral("/tmp"),
        QStringLiteral("Corvane Secure Client"), QStringLiteral("0.9.6"));

    // The whole object is compared, so a missing or additional member fails just as a wrong value
    // does.
    const QJsonObject expected {
        { "log_level", logLevel },
        { "log_path", "/tmp" },
        { "skip_verify", skipVerify },
        { "cisco_compat", ciscoCompat },
        { "no_dtls", noDtls },
        { "agent_name", "Corvane Secure Client" },
        { "agent_version", "0.9.6" },
    };
    QCOMPARE(params, expected);
    // Booleans must stay booleans on the wire, not 0/1 or strings.
    QVERIFY(params.value("skip_verify").isBool());
    QVERIFY(params.value("cisco_compat").isBool());
    QVERIFY(params.value("no_dtls").isBool());
}

void TestAgentProtocol::configParamsCarryPathNameAndVersionUnchanged()
{
    const AgentSettings defaults;
    // A non-ASCII letter, a blank, quotes and a version suffix show that the three strings are
    // neither escaped nor trimmed at this stage. Escaping belongs to the later step that
    // serialises the object.
    const QJsonObject params = configParams(defaults, QStringLiteral("/home/jürgen/tmp dir"),
        QStringLiteral("Name \"quoted\""), QStringLiteral("1.2.3-rc1"));
    QCOMPARE(params.value("log_path").toString(), QStringLiteral("/home/jürgen/tmp dir"));
    QCOMPARE(params.value("agent_name").toString(), QStringLiteral("Name \"quoted\""));
    QCOMPARE(params.value("agent_version").toString(), QStringLiteral("1.2.3-rc1"));
    // The defaults are the settings of a fresh installation: untrusted servers blocked.
    QCOMPARE(params.value("skip_verify").toBool(), false);
    // Debugging is off by default as well, which shows as the log level Info.
    QCOMPARE(params.value("log_level").toString(), QStringLiteral("Info"));
}

void TestAgentProtocol::connectParamsAppendTheOneTimePassword_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<QString>("otp");
    QTest::addColumn<QJsonObject>("expected");

    // This is the base profile. The objects below are copies with single members changed;
    // QJsonObject detaches on write, so changing a copy leaves the base as it is.
    const QJsonObject full { { "host", "vpn.example.org" }, { "username", "alice" },
        { "password", "s3cret" }, { "group", "staff" }, { "secret", "grp-key" } };
    QJsonObject withOtp = full;
    // The expected password is the stored one followed directly by the OTP: s3cret and 123456 make
    // s3cret123456.
    withOtp.insert("password", "s3cret123456");
    QJsonObject noPassword = full;
    noPassword.remove("password");
    QJsonObject otpOnly = noPassword;
    otpOnly.insert("password", "123456");
    // Adds two members the base profile does not have, one text and one number, to show that they
    // come through with their types.
    QJsonObject extra = full;
    extra.insert("note", "kept as it is");
    extra.insert("port", 8443);
    QJsonObject extraWithOtp = extra;
    extraWithOtp.insert("password", "s3cret000");
    QJsonObject numericPassword = full;
    // A number in the password member is not converted to text: 1234 with the OTP 99 must give
    // "99", not "123499".
    numericPassword.insert("password", 1234);
    QJsonObject numericPasswordWithOtp = full;
    numericPasswordWithOtp.insert("password", "99");

    QTest::newRow("no otp: profile unchanged") << full << "" << full;
    QTest::newRow("otp appended without separator") << full << "123456" << withOtp;
    QTest::newRow("no stored password: otp alone") << noPassword << "123456" << otpOnly;
    // Without a stored password and without an OTP no password member may be created, not even an
    // empty one. The comparison tells an absent member from an empty one.
    QTest::newRow("neither: password stays absent") << noPassword << "" << noPassword;
    QTest::newRow("other members pass unchanged") << extra << "000" << extraWithOtp;
    QTest::newRow("non-string password reads as empty")
        << numericPassword << "99" << numericPasswordWithOtp;
    // The OTP is not trimmed at either end: s3cret and " 12 " give "s3cret 12 ", with the blank in
    // the middle and the one at the end.
    QTest::newRow("otp with blanks kept verbatim")
        << full << " 12 "
        << QJsonObject { { "host", "vpn.example.org" }, { "username", "alice" },
               { "password", "s3cret 12 " }, { "group", "staff" }, { "secret", "grp-key" } };
    // An empty profile yields the OTP alone as password; nothing else, such as a host, is filled
    // in.
    QTest::newRow("empty profile with otp")
        << QJsonObject() << "42" << QJsonObject { { "password", "42" } };
}

void TestAgentProtocol::connectParamsAppendTheOneTimePassword()
{
    QFETCH(QJsonObject, profile);
    QFETCH(QString, otp);
    QFETCH(QJsonObject, expected);

    // Keeps the state of the profile before the call, so that the last check can tell whether
    // connectParams() changed its argument.
    const QJsonObject before = profile;
    QCOMPARE(connectParams(profile, otp), expected);
    // The stored profile must keep its own password: the OTP is only for this request.
    QCOMPARE(profile, before);
}

void TestAgentProtocol::connectSuccessIsDecidedByType_data()
{
    // Only the JSON type decides: an object means failure, and each other type in the table, even
    // false, null or an array with an error inside, means success.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("success");

    QTest::newRow("string") << json("\"Connected to vpn.example.org\"") << true;
    QTest::newRow("empty string") << json("\"\"") << true;
    QTest::newRow("number") << json("0") << true;
    QTest::newRow("bool false") << json("false") << true;
    QTest::newRow("null") << json("null") << true;
    // Undefined is what the websocket client delivers for a message with neither a result nor an
    // error member, so such a message counts as a successful connect.
    QTest::newRow("undefined: neither result nor error")
        << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("array") << json("[{\"code\":1}]") << true;
    QTest::newRow("error object") << json("{\"code\":-32001,\"message\":\"denied\"}") << false;
    // An object counts as failure even without a code. isErrorReply() says false for an object of
    // this shape because it looks for the code, so the two checks cannot stand in for each other.
    QTest::newRow("result object without code") << json("{\"message\":\"hello\"}") << false;
    QTest::newRow("empty object") << json("{}") << false;
}

void TestAgentProtocol::connectSuccessIsDecidedByType()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, success);
    QCOMPARE(isConnectSuccess(value), success);
}

void TestAgentProtocol::errorReplyIsRecognisedByCode_data()
{
    // The rule here is the presence of a code member at the top level of an object; its value and
    // type play no part.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("error");

    QTest::newRow("error object") << json("{\"code\":-32002,\"message\":\"no tunnel\"}") << true;
    QTest::newRow("code alone") << json("{\"code\":1}") << true;
    QTest::newRow("code null still counts") << json("{\"code\":null}") << true;
    // The code makes this an error although a status field stands beside it. readStatus() would
    // still read that field, so a caller has to ask isErrorReply() to tell an error from a status.
    QTest::newRow("code next to status fields") << json("{\"code\":5,\"MTU\":1400}") << true;
    QTest::newRow("status object") << json("{\"MTU\":1400}") << false;
    QTest::newRow("message without code") << json("{\"message\":\"x\"}") << false;
    // The search does not go down into the value: a code inside a nested object, or inside an
    // array element as in a later row, does not count.
    QTest::newRow("code nested deeper") << json("{\"error\":{\"code\":1}}") << false;
    QTest::newRow("string") << json("\"code\"") << false;
    QTest::newRow("array holding an error") << json("[{\"code\":1}]") << false;
    QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestAgentProtocol::errorReplyIsRecognisedByCode()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, error);
    QCOMPARE(isErrorReply(value), error);
}

void TestAgentProtocol::statusReadsMembersWithDefaults_data()
{
    // The first column is the reply, the others are what the TunnelStatus must hold. channel is
    // the text of channelType(), from which the test also derives the expected flag.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("tlsCipher");
    QTest::addColumn<QString>("dtlsCipher");
    QTest::addColumn<QString>("dtlsPort");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("vpn");
    QTest::addColumn<int>("mtu");
    QTest::addColumn<QString>("dns");

    // This is the only row with a boolean true for DtlsConnected at the top level, and so the only
    // one that expects DTLS. The port is sent as text but the MTU as a number, and the two DNS
    // entries come out as one text.
    QTest::newRow("complete status")
        << json(R"json({"DtlsConnected":true,"TLSCipherSuite":"(TLS1.3)-(AES-256-GCM)",
                    "DTLSCipherSuite":"(DTLS1.2)-(AES-256-GCM)","DTLSPort":"443",
                    "ServerAddress":"203.0.113.10","LocalAddress":"192.0.2.15",
                    "VPNAddress":"10.10.0.17","MTU":1399,"DNS":["10.10.0.1","10.10.0.2"],
                    "SplitInclude":[],"SplitExclude":[]})json")
        << "DTLS"
        << "(TLS1.3)-(AES-256-GCM)"
        << "(DTLS1.2)-(AES-256-GCM)"
        << "443"
        << "203.0.113.10"
        << "192.0.2.15"
        << "10.10.0.17" << 1399 << "10.10.0.1,10.10.0.2";
    // With no member present each text is empty, the channel falls back to TLS and the MTU to 0.
    // The rows below expect the same values for whatever they leave out.
    QTest::newRow("empty object: every default") << json("{}") << "TLS"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "" << 0 << "";
    QTest::newRow("string reads as empty object") << json("\"up\"") << "TLS"
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << "" << 0 << "";
    // The object inside the array is not looked at: neither its MTU of 1400 nor its DtlsConnected
    // may show up in the status.
    QTest::newRow("array reads as empty object")
        << json(R"([{"MTU":1400,"DtlsConnected":true}])") << "TLS"
        << ""
        << ""
        << ""
        << ""
        << ""
        << "" << 0 << "";
    QTest::newRow("undefined reads as empty object") << QJsonValue(QJsonValue::Undefined) << "TLS"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "" << 0 << "";
    QTest::newRow("DTLS off reads TLS") << json(R"({"DtlsConnected":false})") << "TLS"
                                        << ""
                                        << ""
                                        << ""
                                        << ""
                                        << ""
                                        << "" << 0 << "";
    // Only a JSON boolean counts. The text "true" here and the number 1 in the next row both read
    // as false, so the channel stays TLS.
    QTest::newRow("DtlsConnected as string is not true")
        << json(R"({"DtlsConnected":"true"})") << "TLS"
        << ""
        << ""
        << ""
        << ""
        << ""
        << "" << 0 << "";
    QTest::newRow("DtlsConnected as 1 is not true") << json(R"({"DtlsConnected":1})") << "TLS"
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << "" << 0 << "";
    // Numbers are not turned into text: a port sent as 443 shows as empty, while the complete
    // status above sends "443" in quotes.
    QTest::newRow("DTLSPort as number shows empty") << json(R"({"DTLSPort":443})") << "TLS"
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << "" << 0 << "";
    QTest::newRow("MTU as string reads 0") << json(R"({"MTU":"1400"})") << "TLS"
                                           << ""
                                           << ""
                                           << ""
                                           << ""
                                           << ""
                                           << "" << 0 << "";
    // JSON does not tell 1400.0 from 1400, so this is a whole number and fits. The 1400.5 of the
    // next row is not whole and reads 0; it is neither rounded nor cut to 1400.
    QTest::newRow("MTU 1400.0 reads 1400") << json(R"({"MTU":1400.0})") << "TLS"
                                           << ""
                                           << ""
                                           << ""
                                           << ""
                                           << ""
                                           << "" << 1400 << "";
    QTest::newRow("MTU 1400.5 reads 0") << json(R"({"MTU":1400.5})") << "TLS"
                                        << ""
                                        << ""
                                        << ""
                                        << ""
                                        << ""
                                        << "" << 0 << "";
    // 4294967296 is 2^32 and does not fit a 32-bit int, so the default of 0 applies.
    QTest::newRow("MTU beyond int reads 0") << json(R"({"MTU":4294967296})") << "TLS"
                                            << ""
                                            << ""
                                            << ""
                                            << ""
                                            << ""
                                            << "" << 0 << "";
    // A number, a null, an array and an object stand in for four text members. None of them is
    // converted; each reads as empty.
    QTest::newRow("addresses as numbers show empty")
        << json(R"({"ServerAddress":1,"LocalAddress":null,"VPNAddress":[],"TLSCipherSuite":{}})")
        << "TLS"
        << ""
        << ""
        << ""
        << ""
        << ""
        << "" << 0 << "";
    QTest::newRow("one DNS server") << json(R"({"DNS":["10.0.0.53"]})") << "TLS"
                                    << ""
                                    << ""
                                    << ""
                                    << ""
                                    << ""
                                    << "" << 0 << "10.0.0.53";
    // The entries keep the order of the array. IPv6 addresses contain colons but no commas, so the
    // comma still separates the entries clearly.
    QTest::newRow("DNS joined without blanks")
        << json(R"({"DNS":["10.0.0.53","fd00::53","10.0.0.54"]})") << "TLS"
        << ""
        << ""
        << ""
        << ""
        << ""
        << "" << 0 << "10.0.0.53,fd00::53,10.0.0.54";
    QTest::newRow("DNS as string reads empty") << json(R"({"DNS":"10.0.0.53"})") << "TLS"
                                               << ""
                                               << ""
                                               << ""
                                               << ""
                                               << ""
                                               << "" << 0 << "";
    // The number, the null and the object are skipped and leave no empty place behind: five
    // entries give two addresses with a single comma.
    QTest::newRow("non-string DNS entries left out")
        << json(R"({"DNS":["10.0.0.53",53,null,{},"10.0.0.54"]})") << "TLS"
        << ""
        << ""
        << ""
        << ""
        << ""
        << "" << 0 << "10.0.0.53,10.0.0.54";
    QTest::newRow("code next to fields is still read")
        << json(R"({"code":1,"MTU":1300,"DTLSPort":"4443"})") << "TLS"
        << ""
        << ""
        << "4443"
        << ""
        << ""
        << "" << 1300 << "";
}

void TestAgentProtocol::statusReadsMembersWithDefaults()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, channel);
    QFETCH(QString, tlsCipher);
    QFETCH(QString, dtlsCipher);
    QFETCH(QString, dtlsPort);
    QFETCH(QString, server);
    QFETCH(QString, local);
    QFETCH(QString, vpn);
    QFETCH(int, mtu);
    QFETCH(QString, dns);

    const TunnelStatus status = readStatus(value);
    QCOMPARE(status.channelType(), channel);
    // The flag and the channel text must agree, so the expected flag comes from the channel column
    // instead of a column of its own.
    QCOMPARE(status.dtlsConnected, channel == QLatin1String("DTLS"));
    QCOMPARE(status.tlsCipherSuite, tlsCipher);
    QCOMPARE(status.dtlsCipherSuite, dtlsCipher);
    QCOMPARE(status.dtlsPort, dtlsPort);
    QCOMPARE(status.serverAddress, server);
    QCOMPARE(status.localAddress, local);
    QCOMPARE(status.vpnAddress, vpn);
    QCOMPARE(status.mtu, mtu);
    QCOMPARE(status.dnsText(), dns);
}

void TestAgentProtocol::statusReadsSplitRoutesAsGiven()
{
    const TunnelStatus status = readStatus(json(R"({
        "SplitInclude":["10.0.0.0/8","192.168.10.5/255.255.255.0","fd00:1::/64"],
        "SplitExclude":["2001:db8::/48"]})"));
    // The extra parentheses keep the commas between the braces from separating arguments of the
    // QCOMPARE macro. The array with one element below has no comma and needs none.
    QCOMPARE(status.splitInclude,
        (QJsonArray { "10.0.0.0/8", "192.168.10.5/255.255.255.0", "fd00:1::/64" }));
    QCOMPARE(status.splitExclude, QJsonArray { "2001:db8::/48" });

    // A string or an object in place of the array reads as an empty list; the route in the string
    // is not taken as a list of one.
    const TunnelStatus wrong
        = readStatus(json(R"({"SplitInclude":"10.0.0.0/8","SplitExclude":{}})"));
    QVERIFY(wrong.splitInclude.isEmpty());
    QVERIFY(wrong.splitExclude.isEmpty());
}

void TestAgentProtocol::statReadsCounters_data()
{
    // The counters are doubles, so they are not bound to the range of an int.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<double>("sent");
    QTest::addColumn<double>("received");

    QTest::newRow("both counters")
        << json(R"({"bytesSent":1843,"bytesReceived":26214})") << 1843.0 << 26214.0;
    QTest::newRow("fractional values kept")
        << json(R"({"bytesSent":0.5,"bytesReceived":1.25})") << 0.5 << 1.25;
    // 1099511627776 is 2^40 and 9007199254740992 is 2^53. A double can represent every whole
    // number up to 2^53.
    QTest::newRow("beyond 32 bits kept exactly")
        << json(R"({"bytesSent":1099511627776,"bytesReceived":9007199254740992})")
        << 1099511627776.0 << 9007199254740992.0;
    // A missing counter does not spoil the other one: bytesSent still reads 7.
    QTest::newRow("missing counters read 0") << json(R"({"bytesSent":7})") << 7.0 << 0.0;
    QTest::newRow("strings read 0")
        << json(R"({"bytesSent":"7","bytesReceived":"8"})") << 0.0 << 0.0;
    // Neither a null nor a boolean passes for a number; in particular true does not become 1.
    QTest::newRow("null reads 0") << json(R"({"bytesSent":null,"bytesReceived":true})") << 0.0
                                  << 0.0;
    QTest::newRow("non-object reads 0") << json("42") << 0.0 << 0.0;
    // Member names are matched with their case, so BytesSent is not bytesSent and both counters
    // fall back to 0.
    QTest::newRow("wrong case is another member")
        << json(R"({"BytesSent":7,"bytesreceived":8})") << 0.0 << 0.0;
}

void TestAgentProtocol::statReadsCounters()
{
    QFETCH(QJsonValue, value);
    QFETCH(double, sent);
    QFETCH(double, received);

    const TrafficStat stat = readStat(value);
    QCOMPARE(stat.bytesSent, sent);
    QCOMPARE(stat.bytesReceived, received);
}

void TestAgentProtocol::replyTextShowsOnlyStrings_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("string") << json("\"Configuration applied\"") << "Configuration applied";
    QTest::newRow("non-ASCII string") << json("\"Verbunden mit Gerät\"") << "Verbunden mit Gerät";
    // The message inside an error object is not pulled out, so code that wants to show it must
    // read it from the object.
    QTest::newRow("error object shows empty") << json(R"({"code":1,"message":"no"})") << "";
    QTest::newRow("number shows empty") << json("12") << "";
    QTest::newRow("bool shows empty") << json("true") << "";
    QTest::newRow("null shows empty") << json("null") << "";
    QTest::newRow("undefined shows empty") << QJsonValue(QJsonValue::Undefined) << "";
}

void TestAgentProtocol::replyTextShowsOnlyStrings()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    QCOMPARE(replyText(value), text);
}

void TestAgentProtocol::shownTextCutsOnlyRunawayText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The limit counts UTF-16 units, as the length of a QString does. A plain letter takes one
    // unit, so this is the longest text that may pass whole.
    const QString limit(maxShownLength, QLatin1Char('a'));
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("ordinary message")
        << QStringLiteral("Connected to gw") << QStringLiteral("Connected to gw");
    // The limit is inclusive: a text of exactly this length gets no ellipsis.
    QTest::newRow("exactly at the limit") << limit << limit;
    // The ellipsis U+2026 comes after the cut, so a shown text can be one unit longer than
    // maxShownLength.
    QTest::newRow("one beyond is cut and marked")
        << limit + QLatin1Char('b') << limit + QChar(0x2026);
    // U+1F512 takes two UTF-16 units; a cut between them would leave half a character.
    const QString lock = QString::fromUtf8("\xF0\x9F\x94\x92");
    // The text is maxShownLength - 1 letters and two locks, so the last unit within the limit is
    // the first half of the first lock. The cut moves back by one, and the result including the
    // ellipsis is exactly maxShownLength units long.
    QTest::newRow("a character astride the limit is dropped whole")
        << limit.left(maxShownLength - 1) + lock + lock
        << limit.left(maxShownLength - 1) + QChar(0x2026);
    // 8 << 20 is 8388608 letters, and the result is the same as for a text only one beyond the
    // limit.
    QTest::newRow("megabytes are cut")
        << QString(8 << 20, QLatin1Char('a')) << limit + QChar(0x2026);
}

void TestAgentProtocol::shownTextCutsOnlyRunawayText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(shownText(text), shown);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAgentProtocol)
#include "test_agentprotocol.moc"
