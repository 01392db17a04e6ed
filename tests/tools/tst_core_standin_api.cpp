// ctest-label: integration
#include "core_standin_fixture.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using standin_test::CoreStandin;
using standin_test::HttpResult;

class TestCoreStandinApi : public QObject {
    Q_OBJECT

    CoreStandin m_standin;

    // Members in extra are inserted after email and password and replace them when they share a
    // name; the admin API answers 201 for a new account and 200 when the address already exists,
    // and any other status gives an empty token.
    QString newAccount(const QString& email, const QJsonObject& extra = {}) {
        QJsonObject body{{"email", email}, {"password", "password-of-" + email}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        const HttpResult created = m_standin.adminCall("POST", "/accounts", body);
        if (created.status != 201 && created.status != 200) return {};
        return m_standin.login(email, "password-of-" + email).first;
    }

    // Registers a fresh device for every grant, so repeated grants never share a device; the id is
    // empty when the grant was refused.
    QString createGrant(const QString& token, const QString& node, const QString& protocol = "vless") {
        return m_standin
            .call(m_standin.primary, "POST", "/access/grants",
                  {{"node_id", node}, {"device_id", m_standin.registerDevice(token)}, {"protocol", protocol}},
                  token)
            .json()["id"]
            .toString();
    }

    // Every call is one poll of the grant's config, which matters for the pending_polls counts
    // used below.
    QJsonObject fetchConfig(const QString& token, const QString& grant) {
        return m_standin.call(m_standin.primary, "GET", "/access/grants/" + grant + "/config", {}, token)
            .json();
    }

    QJsonArray servedLocations(const QString& token) {
        return m_standin.call(m_standin.primary, "GET", "/locations", {}, token)
            .json()["locations"]
            .toArray();
    }

    // The member at a dotted path ("connection_test.port") of the served location with that id.
    QJsonValue servedMember(const QString& token, const QString& id, const QString& path) {
        // Example: "connection_test.port" reads location["connection_test"]["port"]; toObject() on
        // a missing or non-object member gives an empty object, so every later key yields
        // Undefined, as does an id that is not served at all.
        for (const QJsonValue& location : servedLocations(token)) {
            if (location["id"].toString() != id) continue;
            QJsonValue value = location;
            for (const QString& key : path.split('.'))
                value = value.toObject().value(key);
            return value;
        }
        return QJsonValue::Undefined;
    }

    // Wraps the value in a one-element array so scalars and null can be serialised as a document:
    // 12 becomes "[12]" and null becomes "[null]".
    static QByteArray compact(const QJsonValue& value) {
        return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    }

private slots:
    void initTestCase() { QVERIFY(m_standin.start()); }

    void init() { QCOMPARE(m_standin.adminCall("POST", "/reset").status, 200); }

    void signInToConnectedGrant() {
        // With pending_polls 2 the first two config requests of each grant answer pending, which
        // the loop further down checks.
        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"pending_polls", 2}}).status, 200);
        const QString token = m_standin.demoToken();
        QVERIFY(!token.isEmpty());

        const QJsonObject me = m_standin.call(m_standin.primary, "GET", "/me", {}, token).json();
        QCOMPARE(me["email"].toString(), m_standin.demoEmail);
        // The demo account is already verified, so its token works without any code.
        QCOMPARE(me["email_verified"].toBool(), true);

        const HttpResult device = m_standin.call(m_standin.primary, "POST", "/me/devices",
                                                 {{"name", "WORKSTATION-7"}, {"platform", "windows"}}, token);
        QCOMPARE(device.status, 201);
        const QString deviceId = device.json()["id"].toString();
        QVERIFY(!deviceId.isEmpty());
        QVERIFY(!device.json()["device_public_id"].toString().isEmpty());
        QCOMPARE(device.json()["name"].toString(), QString("WORKSTATION-7"));

        // The list carries revoked devices too, with their revocation time.
        const QJsonArray devices =
            m_standin.call(m_standin.primary, "GET", "/me/devices", {}, token).json()["devices"].toArray();
        int revoked = 0;
        bool listed = false;
        for (const QJsonValue& d : devices) {
            revoked += d["revoked_at"].isString() ? 1 : 0;
            listed = listed || d["id"].toString() == deviceId;
        }
        QVERIFY(listed);
        // The demo account holds exactly one revoked device besides the one just registered;
        // errorAnswers relies on finding such a device.
        QCOMPARE(revoked, 1);

        const QJsonObject sub =
            m_standin.call(m_standin.primary, "GET", "/subscriptions/current", {}, token).json();
        QCOMPARE(sub["subscription"]["status"_L1].toString(), QString("active"));
        QVERIFY(QDateTime::fromString(sub["subscription"]["current_period_end"_L1].toString(), Qt::ISODate) >
                QDateTime::currentDateTimeUtc());

        const QJsonArray locations =
            m_standin.call(m_standin.primary, "GET", "/locations", {}, token).json()["locations"].toArray();
        // The first location that is not offline becomes the grant's node, and at least one
        // offline location must exist for the offline error rows.
        QVERIFY(locations.size() >= 5);
        QString onlineId;
        int offline = 0;
        for (const QJsonValue& l : locations) {
            QVERIFY(l["node_code"].isString());
            QVERIFY(l["connection_test"].isObject());
            QVERIFY(!l["country"].toString().isEmpty() && !l["city"].toString().isEmpty());
            if (l["status"].toString() == "offline")
                ++offline;
            else if (onlineId.isEmpty())
                onlineId = l["id"].toString();
        }
        QVERIFY(offline >= 1);

        const HttpResult grant =
            m_standin.call(m_standin.primary, "POST", "/access/grants",
                           {{"node_id", onlineId}, {"device_id", deviceId}, {"protocol", "vless"}}, token);
        QCOMPARE(grant.status, 201);
        const QString grantId = grant.json()["id"].toString();
        QCOMPARE(grant.json()["node_id"].toString(), onlineId);

        const QString configPath = "/access/grants/" + grantId + "/config";
        // The polls go through the mirror and the ready request through the primary; both count
        // towards the same grant because both base paths share one state.
        for (int poll = 0; poll < 2; ++poll) {
            const QJsonObject pending = m_standin.call(m_standin.mirror, "GET", configPath, {}, token).json();
            QCOMPARE(pending["config_status"].toString(), QString("pending_runtime_config"));
            QVERIFY(!pending.contains("connection_url"));
        }
        const QJsonObject ready = m_standin.call(m_standin.primary, "GET", configPath, {}, token).json();
        QCOMPARE(ready["config_status"].toString(), QString("ready"));
        const QString link = ready["connection_url"].toString();
        // The link must name a 36-character id, the loopback host, a port, tcp transport and a
        // fragment name.
        QVERIFY2(QRegularExpression("^vless://[0-9a-f-]{36}@127\\.0\\.0\\.1:\\d+\\?.*type=tcp.*#.+$")
                     .match(link)
                     .hasMatch(),
                 qPrintable(link));
        QCOMPARE(ready["vless"]["uri"_L1].toString(), link);
        QCOMPARE(ready["vless"]["server"_L1].toString(), QString("127.0.0.1"));

        // Revoking is a POST without a body, hence withBody false.
        const HttpResult revoked_ =
            m_standin.call(m_standin.primary, "POST", "/access/grants/" + grantId + "/revoke", {}, token,
                           /*withBody=*/false);
        QCOMPARE(revoked_.status, 200);
        QCOMPARE(revoked_.json()["status"].toString(), QString("revoked"));
        QVERIFY(revoked_.json()["revoked_at"].isString());
        // A revoked grant's config answers 410 rather than 404, so clients can tell it from a
        // grant that never existed.
        QCOMPARE(m_standin.call(m_standin.primary, "GET", configPath, {}, token).status, 410);
    }

    void bothBasePathsShareOneState() {
        const QString token =
            m_standin.login(m_standin.demoEmail, m_standin.demoPassword, m_standin.mirror).first;
        QVERIFY(!token.isEmpty());
        const QString deviceId = m_standin.registerDevice(token, "Mirror-made");
        const QJsonArray devices =
            m_standin.call(m_standin.primary, "GET", "/me/devices", {}, token).json()["devices"].toArray();
        bool found = false;
        for (const QJsonValue& d : devices)
            found = found || d["id"].toString() == deviceId;
        QVERIFY(found);
        // Each port serves only its own base path.
        QCOMPARE(m_standin.send("GET", m_standin.url(m_standin.mirror, "/../core/v1/me")).status, 404);
        // Dot segments that climb out of the primary base path reach no other base path; the
        // answer is the JSON not_found error.
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/../../v1/me", {}, token).code(),
                 QString("not_found"));
    }

    void registrationWithEmailCode() {
        const QString email = "new-user@example.org";
        const HttpResult registered =
            m_standin.call(m_standin.primary, "POST", "/auth/register",
                           {{"email", email}, {"password", "long-enough-1"}, {"language", "de"}});
        QCOMPARE(registered.status, 201);
        QCOMPARE(registered.json()["verification_required"].toBool(), true);
        QCOMPARE(registered.json()["code_sent"].toBool(), true);

        const HttpResult early = m_standin.call(m_standin.primary, "POST", "/auth/login",
                                                {{"email", email}, {"password", "long-enough-1"}});
        // Password login is refused with 403 until the address is verified.
        QCOMPARE(early.status, 403);
        QCOMPARE(early.code(), QString("email_not_verified"));

        // The admin API reveals the current code for an address, which must be six digits.
        const QString code =
            m_standin.adminCall("GET", "/verification-code?email=" + email).json()["code"].toString();
        QVERIFY(QRegularExpression("^\\d{6}$").match(code).hasMatch());
        // The wrong code only has to differ from the real one: "111111" when the real code is
        // "000000", otherwise "000000".
        const QString wrong = code == "000000" ? "111111" : "000000";
        const HttpResult bad = m_standin.call(m_standin.primary, "POST", "/auth/email/verify",
                                              {{"email", email}, {"code", wrong}});
        QCOMPARE(bad.status, 400);
        QCOMPARE(bad.code(), QString("invalid_code"));

        const HttpResult verified = m_standin.call(m_standin.primary, "POST", "/auth/email/verify",
                                                   {{"email", email}, {"code", code}});
        QCOMPARE(verified.status, 200);
        const QString token = verified.json()["access_token"].toString();
        QVERIFY(!token.isEmpty());
        // The token from verification also works on the mirror, and the account now reads as
        // verified.
        QCOMPARE(m_standin.call(m_standin.mirror, "GET", "/me", {}, token).json()["email_verified"].toBool(),
                 true);
        QVERIFY(!m_standin.login(email, "long-enough-1").first.isEmpty());
    }

    // send() with no headers omits the features header, so registration answers 201 with a token
    // at once and the address stays unverified.
    void registrationWithoutTheFeatureSignsInAtOnce() {
        const QByteArray body = R"({"email":"plain@example.org","password":"long-enough-1","language":"en"})";
        const HttpResult registered =
            m_standin.send("POST", m_standin.url(m_standin.primary, "/auth/register"), body, {});
        QCOMPARE(registered.status, 201);
        const QString token = registered.json()["access_token"].toString();
        QVERIFY(!token.isEmpty());
        const QJsonObject me = m_standin.call(m_standin.primary, "GET", "/me", {}, token).json();
        QCOMPARE(me["email_verified"].toBool(), false);
        QCOMPARE(me["email_verification_available"].toBool(), true);

        // Confirming later, from inside the account.
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/email/send-code", {{"language", "en"}}, token)
                     .status,
                 200);
        // Sending the code from inside the account issues a new code, read back through the admin
        // API just as for registration.
        const QString code = m_standin.adminCall("GET", "/verification-code?email=plain@example.org")
                                 .json()["code"]
                                 .toString();
        QCOMPARE(
            m_standin.call(m_standin.primary, "POST", "/me/email/verify", {{"code", code}}, token).status,
            200);
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, token).json()["email_verified"].toBool(),
                 true);
        // Once verified, asking for another code is refused with its own error code.
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/email/send-code", {}, token).code(),
                 QString("email_already_verified"));
    }

    void codeRules() {
        // A resend cooldown of 0 allows the resends below without waiting; max_code_attempts 2
        // allows two tries per code.
        QCOMPARE(
            m_standin.adminCall("POST", "/settings", {{"resend_cooldown_ms", 0}, {"max_code_attempts", 2}})
                .status,
            200);
        const QString email = "codes@example.org";
        QCOMPARE(m_standin
                     .call(m_standin.primary, "POST", "/auth/register",
                           {{"email", email}, {"password", "long-enough-1"}, {"language", "en"}})
                     .status,
                 201);
        const auto verify = [&](const QString& code) {
            return m_standin.call(m_standin.primary, "POST", "/auth/email/verify",
                                  {{"email", email}, {"code", code}});
        };
        QString code =
            m_standin.adminCall("GET", "/verification-code?email=" + email).json()["code"].toString();
        const QString wrong = code == "000000" ? "111111" : "000000";
        QCOMPARE(verify(wrong).code(), QString("invalid_code"));
        QCOMPARE(verify(wrong).code(), QString("invalid_code"));
        // The two wrong tries used up both attempts, so the third is refused before the code is
        // even compared.
        QCOMPARE(verify(code).code(), QString("too_many_attempts")); // even the right one, now

        // A resend gives a fresh code and fresh attempts.
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/auth/email/resend", {{"email", email}}).status,
                 200);
        code = m_standin.adminCall("GET", "/verification-code?email=" + email).json()["code"].toString();
        // A wrong try now answers invalid_code rather than too_many_attempts, which proves the
        // resend reset the attempt count.
        QCOMPARE(verify(code == "000000" ? "111111" : "000000").code(), QString("invalid_code"));

        // With a lifetime of 0 every code issued from now on is already expired; the resend below
        // issues such a code.
        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"code_ttl_ms", 0}}).status, 200);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/auth/email/resend", {{"email", email}}).status,
                 200);
        code = m_standin.adminCall("GET", "/verification-code?email=" + email).json()["code"].toString();
        QCOMPARE(verify(code).code(), QString("code_expired"));

        // A 60 s cooldown makes the immediate next resend too soon.
        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"resend_cooldown_ms", 60000}}).status, 200);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/auth/email/resend", {{"email", email}}).code(),
                 QString("resend_too_soon"));
    }

    void failedEmailDelivery() {
        // Registration still succeeds with 201 when delivery fails; only code_sent reports the
        // failure.
        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"email_delivery_fails", true}}).status, 200);
        const HttpResult registered =
            m_standin.call(m_standin.primary, "POST", "/auth/register",
                           {{"email", "nomail@example.org"}, {"password", "long-enough-1"}});
        QCOMPARE(registered.status, 201);
        QCOMPARE(registered.json()["verification_required"].toBool(), true);
        QCOMPARE(registered.json()["code_sent"].toBool(), false);
        const HttpResult resent = m_standin.call(m_standin.primary, "POST", "/auth/email/resend",
                                                 {{"email", "nomail@example.org"}, {"language", "en"}});
        // A resend that cannot be delivered fails as a whole with 500, unlike registration.
        QCOMPARE(resent.status, 500);
        QCOMPARE(resent.code(), QString("email_send_failed"));
        // Password-reset requests report the same delivery error.
        QCOMPARE(m_standin
                     .call(m_standin.primary, "POST", "/auth/password-reset/request",
                           {{"email", "nomail@example.org"}})
                     .code(),
                 QString("email_send_failed"));
    }

    // Rows with signedIn get the demo account's bearer token; the placeholders {device} and
    // {revoked} in a body are replaced by errorAnswers with a fresh device id and the account's
    // revoked device id.
    void errorAnswers_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        // The demo account's address with a wrong password gives the same answer as an unknown
        // account.
        const QByteArray demoLogin = R"({"email":"demo@halcyrene.test","password":"wrong-password"})";
        QTest::newRow("wrong password")
            << QByteArray("POST") << "/auth/login" << demoLogin << false << 401 << "invalid_credentials";
        QTest::newRow("unknown account") << QByteArray("POST") << "/auth/login"
                                         << QByteArray(R"({"email":"nobody@x.org","password":"whatever12"})")
                                         << false << 401 << "invalid_credentials";
        QTest::newRow("truncated JSON") << QByteArray("POST") << "/auth/login" << QByteArray(R"({"email":)")
                                        << false << 400 << "invalid_json";
        // The size is passed explicitly because the literal starts with a zero byte, at which a
        // plain char string would end.
        QTest::newRow("binary garbage") << QByteArray("POST") << "/auth/login"
                                        << QByteArray("\x00\xff\xfe{", 4) << false << 400 << "invalid_json";
        QTest::newRow("empty body") << QByteArray("POST") << "/auth/login" << QByteArray() << false << 400
                                    << "invalid_json";
        // Parsable JSON that is not an object answers 422, apart from the 400 for text that does
        // not parse at all.
        QTest::newRow("array body") << QByteArray("POST") << "/auth/login" << QByteArray("[1,2]") << false
                                    << 422 << "body_not_object";
        // A member of the wrong type or a null member answers validation_failed rather than
        // invalid_json.
        QTest::newRow("number for email")
            << QByteArray("POST") << "/auth/login" << QByteArray(R"({"email":42,"password":"x"})") << false
            << 422 << "validation_failed";
        QTest::newRow("null password")
            << QByteArray("POST") << "/auth/login" << QByteArray(R"({"email":"a@b.cd","password":null})")
            << false << 422 << "validation_failed";
        QTest::newRow("short password") << QByteArray("POST") << "/auth/register"
                                        << QByteArray(R"({"email":"s@example.org","password":"short"})")
                                        << false << 400 << "password_too_short";
        // This address differs from the demo account's only in letter case and still conflicts, so
        // existing addresses are compared without regard to case.
        QTest::newRow("taken address")
            << QByteArray("POST") << "/auth/register"
            << QByteArray(R"({"email":"Demo@Halcyrene.test","password":"long-enough-1"})") << false << 409
            << "email_already_exists";
        QTest::newRow("bad address") << QByteArray("POST") << "/auth/register"
                                     << QByteArray(R"({"email":"not-an-address","password":"long-enough-1"})")
                                     << false << 422 << "invalid_email";
        QTest::newRow("unknown refresh token")
            << QByteArray("POST") << "/auth/refresh" << QByteArray(R"({"refresh_token":"rt_nope"})") << false
            << 401 << "invalid_refresh_token";
        QTest::newRow("no bearer") << QByteArray("GET") << "/me" << QByteArray() << false << 401
                                   << "unauthorized";
        // Signed in, so the 404 comes from the path and not from the missing token.
        QTest::newRow("unknown path")
            << QByteArray("GET") << "/nowhere" << QByteArray() << true << 404 << "not_found";
        // The login route exists but only for POST, hence 405 rather than 404.
        QTest::newRow("wrong method")
            << QByteArray("GET") << "/auth/login" << QByteArray() << false << 405 << "method_not_allowed";
        // This node is offline and answers 409; an unknown node answers 404 but with the same
        // error code.
        QTest::newRow("offline node")
            << QByteArray("POST") << "/access/grants"
            << QByteArray(R"({"node_id":"node-jp-tyo-1","device_id":"{device}","protocol":"vless"})") << true
            << 409 << "location_unavailable";
        QTest::newRow("unknown node")
            << QByteArray("POST") << "/access/grants"
            << QByteArray(R"({"node_id":"node-xx","device_id":"{device}","protocol":"vless"})") << true << 404
            << "location_unavailable";
        // The device id belongs to no device of the account; the revoked row uses one that does
        // but was revoked.
        QTest::newRow("unknown device")
            << QByteArray("POST") << "/access/grants"
            << QByteArray(R"({"node_id":"node-de-fra-1","device_id":"dev_x","protocol":"vless"})") << true
            << 404 << "device_not_found";
        QTest::newRow("revoked device")
            << QByteArray("POST") << "/access/grants"
            << QByteArray(R"({"node_id":"node-de-fra-1","device_id":"{revoked}","protocol":"vless"})") << true
            << 403 << "device_revoked";
        QTest::newRow("odd protocol")
            << QByteArray("POST") << "/access/grants"
            << QByteArray(R"({"node_id":"node-de-fra-1","device_id":"{device}","protocol":"ipsec"})") << true
            << 422 << "unsupported_protocol";
        QTest::newRow("unknown grant") << QByteArray("GET") << "/access/grants/grant_0/config" << QByteArray()
                                       << true << 404 << "grant_not_found";
        QTest::newRow("unknown plan") << QByteArray("POST") << "/subscriptions"
                                      << QByteArray(R"({"plan_id":"p0"})") << true << 404 << "plan_not_found";
        // This plan exists but is not public, so subscribing to it answers as if it were unknown,
        // although the plan list shows it.
        QTest::newRow("hidden plan") << QByteArray("POST") << "/subscriptions"
                                     << QByteArray(R"({"plan_id":"plan_legacy"})") << true << 404
                                     << "plan_not_found";
        QTest::newRow("unknown share code")
            << QByteArray("POST") << "/share/redeem"
            << QByteArray(R"({"token":"abc","device_name":"PC","platform":"windows"})") << true << 404
            << "share_invalid";
        // Removing a device the account does not have answers 404, while removing one of its own
        // twice answers 200 both times.
        QTest::newRow("unknown device removal") << QByteArray("DELETE") << "/me/devices/dev_0" << QByteArray()
                                                << true << 404 << "device_not_found";
        // An encoded slash stays inside its segment instead of changing the route.
        QTest::newRow("encoded slash in id") << QByteArray("DELETE") << "/me/devices/x%2F..%2Fdevices"
                                             << QByteArray() << true << 404 << "device_not_found";
    }

    void errorAnswers() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QString, code);

        QList<QPair<QByteArray, QByteArray>> headers;
        // The placeholders are filled only for signed-in rows; bodies without them are left as
        // they are.
        if (signedIn) {
            const QString token = m_standin.demoToken();
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
            body.replace("{device}", m_standin.registerDevice(token).toUtf8());
            QString revoked;
            for (const QJsonValue& d : m_standin.call(m_standin.primary, "GET", "/me/devices", {}, token)
                                           .json()["devices"]
                                           .toArray()) {
                // Keeps the id of the last revoked device listed; with none revoked the
                // placeholder would become an empty string.
                if (d["revoked_at"].isString()) revoked = d["id"].toString();
            }
            body.replace("{revoked}", revoked.toUtf8());
        }
        QUrl url = m_standin.primary;
        // Sets the path in strict mode directly instead of through url(); none of these paths
        // carries a query.
        url.setPath(url.path() + path, QUrl::StrictMode);
        const HttpResult result = m_standin.send(method, url, body, headers);
        QCOMPARE(result.status, status);
        // Every error, even for garbage input, comes back with a JSON content type.
        QVERIFY2(result.contentType.startsWith("application/json"), result.contentType.constData());
        QCOMPARE(result.code(), code);
        // The server survived the request.
        QCOMPARE(m_standin.call(m_standin.mirror, "GET", "/plans").status, 401);
    }

    void accountWithoutSubscription() {
        // newAccount without extra members makes an account with no subscription.
        const QString token = newAccount("free@example.org");
        QVERIFY(!token.isEmpty());
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/subscriptions/current", {}, token).code(),
                 QString("subscription_not_found"));
        // With no subscription, usage, personal access and sharing all answer 404.
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me/usage", {}, token).status, 404);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/access", {}, token).status, 404);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/share", {}, token).status, 404);
        const QString device = m_standin.registerDevice(token);
        const HttpResult grant = m_standin.call(
            m_standin.primary, "POST", "/access/grants",
            {{"node_id", "node-de-fra-1"}, {"device_id", device}, {"protocol", "vless"}}, token);
        // A grant needs a running subscription; without one it answers 402.
        QCOMPARE(grant.status, 402);
        QCOMPARE(grant.code(), QString("subscription_required"));

        // Activating a plan makes everything work.
        const HttpResult activated = m_standin.call(m_standin.primary, "POST", "/subscriptions",
                                                    {{"plan_id", "plan_basic_month"}}, token);
        QCOMPARE(activated.status, 201);
        QCOMPARE(activated.json()["subscription"]["plan_id"_L1].toString(), QString("plan_basic_month"));
        // 200 GiB worked in long long: 200 × 1024³ = 214748364800, which would overflow a 32-bit
        // int.
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me/usage", {}, token)
                     .json()["limit_bytes"]
                     .toInteger(),
                 200LL * 1024 * 1024 * 1024);
    }

    void expiredSubscription() {
        const QString token =
            newAccount("lapsed@example.org",
                       {{"subscription", QJsonObject{{"status", "active"}, {"period_end_in_days", -2}}}});
        const QJsonObject sub = m_standin.call(m_standin.primary, "GET", "/subscriptions/current", {}, token)
                                    .json()["subscription"]
                                    .toObject();
        QCOMPARE(sub["status"].toString(), QString("expired"));
        const HttpResult grant = m_standin.call(m_standin.primary, "POST", "/access/grants",
                                                {{"node_id", "node-de-fra-1"},
                                                 {"device_id", m_standin.registerDevice(token)},
                                                 {"protocol", "vless"}},
                                                token);
        QCOMPARE(grant.status, 402);
        QCOMPARE(grant.code(), QString("subscription_expired"));
        // With an expired subscription, personal access and sharing answer 422 rather than the 404
        // an account without a subscription gets.
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/access", {}, token).status, 422);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/share", {}, token).status, 422);
    }

    void trafficLimit() {
        const QString token =
            newAccount("heavy@example.org", {{"subscription", QJsonObject{{"plan_id", "plan_basic_month"}}},
                                             {"bytes_down", 200LL * 1024 * 1024 * 1024}});
        const HttpResult grant = m_standin.call(m_standin.primary, "POST", "/access/grants",
                                                {{"node_id", "node-de-fra-1"},
                                                 {"device_id", m_standin.registerDevice(token)},
                                                 {"protocol", "vless"}},
                                                token);
        QCOMPARE(grant.status, 403);
        QCOMPARE(grant.code(), QString("traffic_limit_reached"));
    }

    void deviceLimit() {
        // With a limit of one device, the first registration fills the only slot.
        const QString token = newAccount("limited@example.org", {{"device_limit", 1}});
        const QString first = m_standin.registerDevice(token, "One");
        QVERIFY(!first.isEmpty());
        const HttpResult second = m_standin.call(m_standin.primary, "POST", "/me/devices",
                                                 {{"name", "Two"}, {"platform", "windows"}}, token);
        QCOMPARE(second.status, 403);
        QCOMPARE(second.code(), QString("device_limit_reached"));

        // Removing a device frees its slot; removing it twice is harmless.
        QCOMPARE(m_standin.call(m_standin.primary, "DELETE", "/me/devices/" + first, {}, token, false).status,
                 200);
        QCOMPARE(m_standin.call(m_standin.primary, "DELETE", "/me/devices/" + first, {}, token, false).status,
                 200);
        // After the removal the freed slot takes the second device.
        QVERIFY(!m_standin.registerDevice(token, "Two").isEmpty());
    }

    void accountsWithDevices() {
        const QString email = "several@example.org";
        // Devices can be given when the account is created; two here, with explicit platforms.
        const QString token = newAccount(
            email, {{"devices", QJsonArray{QJsonObject{{"name", "Desk"}, {"platform", "linux"}},
                                           QJsonObject{{"name", "Phone"}, {"platform", "android"}}}}});
        QVERIFY(!token.isEmpty());
        // Adding to an existing account keeps what it has; the platform defaults to windows.
        const HttpResult added = m_standin.adminCall(
            "POST", "/accounts", {{"email", email}, {"devices", QJsonArray{QJsonObject{{"name", "Spare"}}}}});
        // The address already exists, so the admin API answers 200 and adds the device to the two
        // already there.
        QCOMPARE(added.status, 200);
        const QJsonArray snapshot = added.json()["devices"].toArray();
        QCOMPARE(snapshot.size(), 3);
        QCOMPARE(added.json()["active_devices"].toInt(), 3);
        // The third device, which named no platform, got the default.
        QCOMPARE(snapshot[2]["platform"].toString(), QString("windows"));

        const QJsonArray served =
            m_standin.call(m_standin.primary, "GET", "/me/devices", {}, token).json()["devices"].toArray();
        QCOMPARE(served.size(), 3);
        for (qsizetype i = 0; i < served.size(); ++i) {
            // The account's own device list shows the same devices in the same order as the admin
            // snapshot.
            QCOMPARE(served[i]["id"].toString(), snapshot[i]["id"].toString());
            QCOMPARE(served[i]["name"].toString(), snapshot[i]["name"].toString());
            QCOMPARE(served[i]["platform"].toString(), snapshot[i]["platform"].toString());
            QVERIFY(snapshot[i]["revoked_at"].isNull());
        }

        // A removal shows in the snapshot.
        const QString removed = snapshot[1]["id"].toString();
        QCOMPARE(
            m_standin.call(m_standin.primary, "DELETE", "/me/devices/" + removed, {}, token, false).status,
            200);
        // A removed device stays listed with its revocation time and only leaves the active count.
        const QJsonObject after = m_standin.adminCall("GET", "/accounts?email=" + email).json();
        QCOMPARE(after["active_devices"].toInt(), 2);
        QVERIFY(!after["devices"][1]["revoked_at"].toString().isEmpty());
    }

    // field is the name the refusal's body must mention; the wrong key "os" itself is what gets
    // named for an unknown member.
    void accountDevicesRefused_data() {
        QTest::addColumn<QJsonValue>("devices");
        QTest::addColumn<QString>("field");
        QTest::newRow("not an array") << QJsonValue(QJsonObject{{"name", "A"}}) << "devices";
        QTest::newRow("not an object") << QJsonValue(QJsonArray{"A"}) << "devices";
        QTest::newRow("no name") << QJsonValue(QJsonArray{QJsonObject{{"platform", "linux"}}}) << "name";
        QTest::newRow("blank name") << QJsonValue(QJsonArray{QJsonObject{{"name", " "}}}) << "name";
        QTest::newRow("unknown member")
            << QJsonValue(QJsonArray{QJsonObject{{"name", "A"}, {"os", "linux"}}}) << "os";
    }
    void accountDevicesRefused() {
        QFETCH(QJsonValue, devices);
        QFETCH(QString, field);
        // A good device before the bad one is not added either.
        QJsonArray list = devices.isArray() ? devices.toArray() : QJsonArray{};
        list.prepend(QJsonObject{{"name", "Good"}});
        const HttpResult refused = m_standin.adminCall(
            "POST", "/accounts",
            {{"email", m_standin.demoEmail}, {"devices", devices.isArray() ? QJsonValue(list) : devices}});
        QCOMPARE(refused.status, 422);
        // The refusal names the offending field somewhere in its body.
        QVERIFY2(refused.body.contains(field.toUtf8()), refused.body.constData());
        // The demo account still has exactly its two devices, so nothing from the refused request
        // was added.
        QCOMPARE(m_standin.adminCall("GET", "/accounts?email=" + m_standin.demoEmail)
                     .json()["devices"]
                     .toArray()
                     .size(),
                 2);
    }

    void blockedAccount() {
        const QString token = newAccount("blocked@example.org");
        // Blocking an existing account goes through the same admin endpoint that creates accounts.
        QCOMPARE(
            m_standin
                .adminCall("POST", "/accounts", {{"email", "blocked@example.org"}, {"status", "blocked"}})
                .status,
            200);
        // A token issued before the block is refused, and so is a fresh password login.
        const HttpResult me = m_standin.call(m_standin.primary, "GET", "/me", {}, token);
        QCOMPARE(me.status, 403);
        QCOMPARE(
            m_standin
                .call(m_standin.primary, "POST", "/auth/login",
                      {{"email", "blocked@example.org"}, {"password", "password-of-blocked@example.org"}})
                .status,
            403);
    }

    void personalAccess() {
        const QString token = m_standin.demoToken();
        const HttpResult first = m_standin.call(m_standin.primary, "POST", "/me/access", {}, token);
        QCOMPARE(first.status, 200);
        const QJsonObject access = first.json();
        QCOMPARE(access["config_status"].toString(), QString("ready"));
        QVERIFY(!access["credential_id"].toString().isEmpty());
        const QJsonArray links = access["links"].toArray();
        // At least three links, each a VLESS link to the loopback host.
        QVERIFY(links.size() >= 3);
        for (const QJsonValue& link : links)
            QVERIFY(link.toString().startsWith("vless://") && link.toString().contains("@127.0.0.1:"));
        // The credential is stable across requests.
        QCOMPARE(m_standin.call(m_standin.mirror, "POST", "/me/access", {}, token).json()["credential_id"],
                 access["credential_id"]);
    }

    void sharing() {
        const QString owner = m_standin.demoToken();
        const HttpResult share = m_standin.call(m_standin.primary, "POST", "/me/share", {}, owner);
        QCOMPARE(share.status, 200);
        const QString shareUrl = share.json()["share_url"].toString();
        // The share link points at the mirror's port and ends in a 48-character code of letters,
        // digits, '-' and '_'.
        const auto match =
            QRegularExpression("^https://127\\.0\\.0\\.1:" + QString::number(m_standin.mirror.port()) +
                               "/v1/share/([A-Za-z0-9_-]{48})$")
                .match(shareUrl);
        QVERIFY2(match.hasMatch(), qPrintable(shareUrl));
        const QString code = match.captured(1);
        // The owner's used device count before any redemption; the checks below count from it.
        const int usedBefore = share.json()["limits"]["devices_used"_L1].toInt();
        QCOMPARE(share.json()["limits"]["device_limit"_L1].toInt(), 5);

        const QJsonObject redeem{{"token", code}, {"device_name", "Friend PC"}, {"platform", "windows"}};
        // The owner cannot redeem their own code, even with a valid token.
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, owner).code(),
                 QString("share_own_subscription"));

        // The friend is a fresh account without a subscription of its own.
        const QString friendToken = newAccount("friend@example.org");
        const HttpResult redeemed =
            m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, friendToken);
        QCOMPARE(redeemed.status, 200);
        QCOMPARE(redeemed.json()["plan_name"].toString(), QString("HALCYRENE Plus"));
        QVERIFY(redeemed.json()["links"].toArray().size() >= 3);
        const QString subscriptionUrl = redeemed.json()["subscription_url"].toString();

        const QJsonObject overview =
            m_standin.call(m_standin.primary, "GET", "/me/sharing", {}, friendToken).json();
        // The friend owns no share but has received exactly one, whose subscription link matches
        // the redemption's.
        QCOMPARE(overview["own"].type(), QJsonValue::Null);
        QCOMPARE(overview["received"].toArray().size(), 1);
        QCOMPARE(overview["received"][0]["subscription_url"_L1].toString(), subscriptionUrl);
        QCOMPARE(overview["received"][0]["status"_L1].toString(), QString("active"));

        // A guest redeems without any token; redeeming again reuses the slot.
        QCOMPARE(m_standin
                     .send("POST", m_standin.url(m_standin.primary, "/share/redeem"),
                           QJsonDocument(redeem).toJson())
                     .status,
                 200);
        // The friend redeeming a second time answers 200 again and takes no new slot.
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, friendToken).status, 200);
        const QJsonObject own =
            m_standin.call(m_standin.primary, "GET", "/me/sharing", {}, owner).json()["own"].toObject();
        // Two more slots in use, one for the friend and one for the guest; the repeat redemption
        // added none.
        QCOMPARE(own["limits"]["devices_used"_L1].toInt(), usedBefore + 2);

        // Once every slot is taken, further redemptions are refused.
        QCOMPARE(m_standin
                     .adminCall("POST", "/accounts",
                                {{"email", m_standin.demoEmail}, {"device_limit", usedBefore + 2}})
                     .status,
                 200);
        // With the limit set to the slots already used, a new account's redemption is refused.
        const QString third = newAccount("third@example.org");
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, third).code(),
                 QString("device_limit_reached"));

        // An owner without a running subscription makes the code inactive.
        QCOMPARE(m_standin
                     .adminCall("POST", "/accounts",
                                {{"email", m_standin.demoEmail},
                                 {"device_limit", QJsonValue::Null},
                                 {"subscription", QJsonObject{{"status", "canceled"}}}})
                     .status,
                 200);
        // Clearing the device limit with null leaves the canceled subscription as the only reason
        // for the 422.
        const HttpResult inactive = m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, third);
        QCOMPARE(inactive.status, 422);
    }

    void demoLocationsVarySecurity() {
        const QString token = m_standin.demoToken();
        int reality = 0;
        int shown = 0;
        for (const QJsonValue& location : servedLocations(token)) {
            const QJsonObject test = location["connection_test"].toObject();
            const QString security = test["security"].toString();
            // Each location names one of three security values, written in lower case.
            QVERIFY2(QStringList({"tls", "none", "reality"}).contains(security), qPrintable(security));
            if (security.compare("reality", Qt::CaseInsensitive) == 0)
                ++reality;
            else
                ++shown;
            const bool online = location["online"].toBool();
            // Online locations probe on the primary port, offline ones name port 1.
            QCOMPARE(test["port"].toInt(), online ? int(m_standin.primary.port()) : 1);
            // The first probe target is the loopback host with the probe port.
            QCOMPARE(test["test_targets"].toArray().first().toString(),
                     "127.0.0.1:" + QString::number(test["port"].toInt()));
            if (online) {
                // The probe a client makes must really connect.
                QTcpSocket probe;
                // For online locations a plain TCP connection to that port must succeed within 3
                // s.
                probe.connectToHost("127.0.0.1", quint16(test["port"].toInt()));
                QVERIFY(probe.waitForConnected(3000));
            }
        }
        // Seven locations in all: one with reality and six with tls or none.
        QCOMPARE(reality, 1);
        QCOMPARE(shown, 6);

        // Links follow the node's security.
        const QJsonArray links =
            m_standin.call(m_standin.primary, "POST", "/me/access", {}, token).json()["links"].toArray();
        QCOMPARE(links.size(), 5); // one per online node
        int realityLinks = 0;
        for (const QJsonValue& link : links) {
            const QString text = link.toString();
            const bool isReality = text.contains("security=reality");
            realityLinks += isReality ? 1 : 0;
            // A public key parameter appears exactly in the reality link.
            QCOMPARE(text.contains("&pbk="), isReality);
            // Links without security carry no flow or server name; tls links carry the vision
            // flow.
            if (text.contains("security=none")) QVERIFY(!text.contains("flow=") && !text.contains("sni="));
            if (text.contains("security=tls")) QVERIFY(text.contains("flow=xtls-rprx-vision"));
        }
        QCOMPARE(realityLinks, 1);
    }

    void locationEdits_data() {
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QByteArray>("expected"); // compact JSON of [value]; "[]" when absent
        // Shared by most rows, which wrap it in braces together with the members they change.
        const QByteArray fra = R"("id":"node-de-fra-1")";
        QTest::newRow("goes offline") << "{" + fra + R"(,"online":false})"
                                      << "node-de-fra-1"
                                      << "status" << QByteArray(R"(["offline"])");
        // Taking a node offline also moves its probe port to 1, as in demoLocationsVarySecurity.
        QTest::newRow("offline probe port") << "{" + fra + R"(,"online":false})"
                                            << "node-de-fra-1"
                                            << "connection_test.port" << QByteArray("[1]");
        // Changing the probe host and port rebuilds the probe targets from them.
        QTest::newRow("probe moved") << "{" + fra + R"(,"connection_test":{"host":"localhost","port":9}})"
                                     << "node-de-fra-1"
                                     << "connection_test.test_targets" << QByteArray(R"([["localhost:9"]])");
        // The security value is served as written, not turned into lower case.
        QTest::newRow("REALITY in capitals") << "{" + fra + R"(,"connection_test":{"security":"REALITY"}})"
                                             << "node-de-fra-1"
                                             << "connection_test.security" << QByteArray(R"(["REALITY"])");
        // A null security removes the member, so servedMember yields Undefined and the expected
        // text is "[]".
        QTest::newRow("security left out") << "{" + fra + R"(,"connection_test":{"security":null}})"
                                           << "node-de-fra-1"
                                           << "connection_test.security" << QByteArray("[]");
        // A port given as text is served as text.
        QTest::newRow("port as text") << "{" + fra + R"(,"connection_test":{"port":"443"}})"
                                      << "node-de-fra-1"
                                      << "connection_test.port" << QByteArray(R"(["443"])");
        QTest::newRow("hysteria2 probe") << "{" + fra + R"(,"connection_test":{"protocol":"hysteria2"}})"
                                         << "node-de-fra-1"
                                         << "connection_test.protocol" << QByteArray(R"(["hysteria2"])");
        // A null connection test stays as a null member, unlike a null security, which disappears.
        QTest::newRow("no connection test") << "{" + fra + R"(,"connection_test":null})"
                                            << "node-de-fra-1"
                                            << "connection_test" << QByteArray("[null]");
        QTest::newRow("city") << "{" + fra + R"(,"city":"Offenbach"})"
                              << "node-de-fra-1"
                              << "city" << QByteArray(R"(["Offenbach"])");
        // Members of "extra" are merged into the location's top level.
        QTest::newRow("extra member") << "{" + fra + R"(,"extra":{"ping_ms":12}})"
                                      << "node-de-fra-1"
                                      << "ping_ms" << QByteArray("[12]");
        // A null inside "extra" removes that top-level member.
        QTest::newRow("online member dropped") << "{" + fra + R"(,"extra":{"online":null}})"
                                               << "node-de-fra-1"
                                               << "online" << QByteArray("[]");
        // A new location gets a node code from its id without the leading "node-": node-pl-waw-1
        // gives pl-waw-1.
        QTest::newRow("new location")
            << QByteArray(R"({"id":"node-pl-waw-1","region":"pl","country":"Poland","city":"Warsaw"})")
            << "node-pl-waw-1"
            << "connection_test.node_code" << QByteArray(R"(["pl-waw-1"])");
        // With replace the location is rebuilt rather than merged, and its probe security comes
        // out as tls.
        QTest::newRow("replaced") << QByteArray(R"({"id":"node-tr-ist-1","replace":true,"city":"Izmir"})")
                                  << "node-tr-ist-1"
                                  << "connection_test.security" << QByteArray(R"(["tls"])");
    }

    void locationEdits() {
        QFETCH(QByteArray, edit);
        QFETCH(QString, id);
        QFETCH(QString, member);
        QFETCH(QByteArray, expected);
        const QString token = m_standin.demoToken();
        // send() on the admin URL takes the edit as raw bytes, since adminCall only accepts a
        // QJsonObject.
        const HttpResult changed = m_standin.send("POST", m_standin.url(m_standin.admin, "/locations"), edit);
        // Editing an existing location answers 200; adding a new one answers 201.
        QVERIFY2(changed.status == 200 || changed.status == 201, changed.body.constData());
        QCOMPARE(changed.json()["location"]["id"_L1].toString(), id);
        const QJsonValue value = servedMember(token, id, member);
        QCOMPARE(value.isUndefined() ? QByteArray("[]") : compact(value), expected);
        // The mirror serves the same state.
        QCOMPARE(
            m_standin.call(m_standin.mirror, "GET", "/locations", {}, token).json()["locations"].toArray(),
            servedLocations(token));
    }

    void locationListChanges() {
        const QString token = m_standin.demoToken();
        // Deleting a location twice is refused the second time, unlike removing a device twice.
        QCOMPARE(m_standin.adminCall("DELETE", "/locations/node-nl-ams-1").status, 200);
        QCOMPARE(m_standin.adminCall("DELETE", "/locations/node-nl-ams-1").code(),
                 QString("location_not_found"));
        // Six of the seven locations remain.
        QCOMPARE(servedLocations(token).size(), 6);
        // A removed node takes no grants.
        QCOMPARE(m_standin
                     .call(m_standin.primary, "POST", "/access/grants",
                           {{"node_id", "node-nl-ams-1"},
                            {"device_id", m_standin.registerDevice(token)},
                            {"protocol", "vless"}},
                           token)
                     .code(),
                 QString("location_unavailable"));

        // Position 0 moves the location to the front of the served list.
        QCOMPARE(m_standin.adminCall("POST", "/locations", {{"id", "node-fi-hel-1"}, {"position", 0}}).status,
                 200);
        QCOMPARE(servedLocations(token).first()["id"_L1].toString(), QString("node-fi-hel-1"));
        // Brought online, a node takes grants and its probe names the primary port.
        QCOMPARE(
            m_standin.adminCall("POST", "/locations", {{"id", "node-fi-hel-1"}, {"online", true}}).status,
            200);
        // Once online, the location's probe port becomes the primary port, as for the other online
        // ones.
        QCOMPARE(servedMember(token, "node-fi-hel-1", "connection_test.port").toInt(),
                 int(m_standin.primary.port()));
        QVERIFY(!createGrant(token, "node-fi-hel-1").isEmpty());

        QCOMPARE(m_standin.adminCall("DELETE", "/locations").json()["locations"].toArray().size(), 0);
        QCOMPARE(servedLocations(token).size(), 0);
        // Reset brings back all seven locations, even after the whole list was deleted.
        QCOMPARE(m_standin.adminCall("POST", "/reset").status, 200);
        QCOMPARE(servedLocations(m_standin.demoToken()).size(), 7);
    }

    void personalAccessControl_data() {
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("links"); // compact JSON; empty for the generated ones
        QTest::addColumn<QString>("configStatus");
        const QString vless = "vless://0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11@127.0.0.1:24431"
                              "?encryption=none&security=tls&sni=cdn.example.net&type=tcp#DE";
        const QString xhttp = "vless://0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11@127.0.0.1:24432"
                              "?encryption=none&security=tls&type=xhttp&path=%2Fx#XHTTP";
        // The list mixes two link kinds, a text that is no link and a duplicate, so the rows can
        // check it is served unfiltered and in order.
        const QJsonArray mixed{vless, xhttp, "not a link", vless};
        const QString mixedEdit = QJsonDocument(QJsonObject{{"links", mixed}}).toJson(QJsonDocument::Compact);
        // Every edit in a row is posted in order to the admin API before the personal access is
        // fetched.
        QTest::newRow("absent") << QStringList{R"({"answer":"absent"})"} << 404 << "personal_access_not_found"
                                << QByteArray() << "";
        QTest::newRow("unavailable") << QStringList{R"({"answer":"unavailable"})"} << 422
                                     << "personal_access_unavailable" << QByteArray() << "";
        QTest::newRow("links as given") << QStringList{mixedEdit} << 200 << ""
                                        << QJsonDocument(mixed).toJson(QJsonDocument::Compact) << "ready";
        QTest::newRow("config status")
            << QStringList{R"({"config_status":"pending"})"} << 200 << "" << QByteArray() << "pending";
        // Setting the answer back to normal with null links restores the generated links after the
        // earlier edits.
        QTest::newRow("back to normal")
            << QStringList{mixedEdit, R"({"answer":"absent"})", R"({"answer":"normal","links":null})"} << 200
            << "" << QByteArray() << "ready";
    }

    void personalAccessControl() {
        QFETCH(QStringList, edits);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QByteArray, links);
        QFETCH(QString, configStatus);
        // Each edit must be accepted, or the row fails before fetching.
        for (const QString& edit : edits)
            QCOMPARE(m_standin.send("POST", m_standin.url(m_standin.admin, "/personal-access"), edit.toUtf8())
                         .status,
                     200);
        const HttpResult access =
            m_standin.call(m_standin.primary, "POST", "/me/access", {}, m_standin.demoToken());
        QCOMPARE(access.status, status);
        QCOMPARE(access.code(), code);
        // Refused answers carry no config status or links to compare.
        if (status != 200) return;
        QCOMPARE(access.json()["config_status"].toString(), configStatus);
        const QJsonArray served = access.json()["links"].toArray();
        if (links.isEmpty()) {
            // Generated links number five, one for each online location.
            QCOMPARE(served.size(), 5);
            QVERIFY(served.first().toString().startsWith("vless://"));
        } else {
            QCOMPARE(QJsonDocument(served).toJson(QJsonDocument::Compact), links);
        }
    }

    void grantBehaviour_data() {
        // "" changes nothing; "settings", "node", "next" and "grant" set the behaviour in that
        // place; "next+node" sets it for the next grant after the node was given other values.
        QTest::addColumn<QString>("scope"); // where pending_polls and ready_shape are set
        QTest::addColumn<int>("pendingPolls");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("connectionUrl");
        QTest::addColumn<bool>("vlessUri");
        QTest::addColumn<bool>("wireguard");
        // With nothing changed, a grant answers pending once and then ready with a VLESS link in
        // both places and no WireGuard part.
        QTest::newRow("defaults") << "" << 1 << "" << true << true << false;
        QTest::newRow("settings: WireGuard only, ready at once")
            << "settings" << 0 << "wireguard" << false << false << true;
        QTest::newRow("node: vless.uri only") << "node" << 3 << "vless_uri_only" << false << true << false;
        QTest::newRow("next grant: connection_url only")
            << "next" << 2 << "connection_url_only" << true << false << false;
        QTest::newRow("the grant: vless and WireGuard")
            << "grant" << 0 << "vless_and_wireguard" << true << true << true;
        QTest::newRow("next grant: neither") << "next" << 1 << "neither" << false << false << false;
        QTest::newRow("next grant beats the node")
            << "next+node" << 2 << "wireguard" << false << false << true;
    }

    void grantBehaviour() {
        QFETCH(QString, scope);
        QFETCH(int, pendingPolls);
        QFETCH(QString, shape);
        QFETCH(bool, connectionUrl);
        QFETCH(bool, vlessUri);
        QFETCH(bool, wireguard);
        const QString node = "node-us-nyc-1";
        const QJsonObject behaviour{{"pending_polls", pendingPolls}, {"ready_shape", shape}};
        // startsWith catches both "next" and "next+node".
        if (scope == "settings") QCOMPARE(m_standin.adminCall("POST", "/settings", behaviour).status, 200);
        if (scope.startsWith("next"))
            QCOMPARE(m_standin.adminCall("POST", "/grants/next", behaviour).status, 200);
        // endsWith catches both "node" and "next+node": the node first gets five polls and no
        // config parts, which the row's own values must override.
        if (scope.endsWith("node"))
            QCOMPARE(m_standin
                         .adminCall("POST", "/locations",
                                    {{"id", node}, {"pending_polls", 5}, {"ready_shape", "neither"}})
                         .status,
                     200);
        // For plain "node" the node's values are then replaced by the row's: three polls and only
        // vless.uri.
        if (scope == "node") {
            QJsonObject onNode = behaviour;
            onNode.insert("id", node);
            QCOMPARE(m_standin.adminCall("POST", "/locations", onNode).status, 200);
        }

        const QString token = m_standin.demoToken();
        const QString grant = createGrant(token, node);
        QVERIFY(!grant.isEmpty());
        // Set on the grant after it was created but before its first poll, so its own zero polls
        // apply.
        if (scope == "grant") {
            const HttpResult changed = m_standin.adminCall("POST", "/grants/" + grant, behaviour);
            QCOMPARE(changed.json()["ready_shape"].toString(), shape);
        }
        // Each poll must answer pending with neither a link nor a WireGuard part.
        for (int i = 0; i < pendingPolls; ++i) {
            const QJsonObject pending = fetchConfig(token, grant);
            QCOMPARE(pending["config_status"].toString(), QString("pending_runtime_config"));
            QVERIFY(!pending.contains("connection_url") && !pending.contains("wireguard"));
        }
        const QJsonObject ready = fetchConfig(token, grant);
        QCOMPARE(ready["config_status"].toString(), QString("ready"));
        QCOMPARE(ready.contains("connection_url"), connectionUrl);
        QCOMPARE(ready["vless"]["uri"_L1].isString(), vlessUri);
        QCOMPARE(ready["wireguard"]["peer"_L1]["public_key"_L1].isString(), wireguard);
        // When both are present the VLESS link and connection_url must be the same text.
        if (connectionUrl && vlessUri) QCOMPARE(ready["vless"]["uri"_L1], ready["connection_url"]);

        // "Next" applies to one grant only; the one after takes the node's or the settings'.
        if (scope == "next") {
            // With only the next grant changed, the one after falls back to the defaults: one
            // pending poll, then a VLESS link on the second fetch.
            const QString after = createGrant(token, node);
            QCOMPARE(fetchConfig(token, after)["config_status"].toString(),
                     QString("pending_runtime_config"));
            QCOMPARE(fetchConfig(token, after)["connection_url"].toString().startsWith("vless://"), true);
        }
    }

    void grantLog() {
        const QString token = m_standin.demoToken();
        const QString kept = createGrant(token, "node-de-fra-1");
        const QString ended = createGrant(token, "node-de-ber-1", "wireguard");
        // Revoking twice answers 200 both times; the log below counts both requests but records
        // one revocation.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(
                m_standin
                    .call(m_standin.mirror, "POST", "/access/grants/" + ended + "/revoke", {}, token, false)
                    .status,
                200);
        }
        // Another account's grant is listed under its own address only.
        const QString other = newAccount("other@example.org", {{"subscription", QJsonObject{}}});
        QVERIFY(!createGrant(other, "node-de-fra-1").isEmpty());

        // Filtered by the demo address, the log lists only that account's grants in creation
        // order, and "active" only the unrevoked one.
        const QJsonObject log = m_standin.adminCall("GET", "/grants?email=" + m_standin.demoEmail).json();
        QCOMPARE(log["active"].toArray(), QJsonArray{kept});
        const QJsonArray grants = log["grants"].toArray();
        QCOMPARE(grants.size(), 2);
        QCOMPARE(grants[1]["id"_L1].toString(), ended);
        QCOMPARE(grants[1]["status"_L1].toString(), QString("revoked"));
        QCOMPARE(grants[1]["revoke_requests"_L1].toInt(), 2);
        QCOMPARE(grants[1]["revoked_reason"_L1].toString(), QString("client_revoked"));
        QVERIFY(grants[1]["revoked_at"_L1].isString());
        QCOMPARE(grants[0]["revoked_at"_L1].type(), QJsonValue::Null);

        QStringList events;
        QDateTime previous;
        for (const QJsonValue& event : log["events"].toArray()) {
            events << event["event"].toString() + " " + event["grant_id"].toString();
            const QDateTime at = QDateTime::fromString(event["at"].toString(), Qt::ISODateWithMs);
            // Every event time must parse with milliseconds and none may come before the one
            // listed ahead of it.
            QVERIFY(at.isValid() && (previous.isNull() || previous <= at));
            previous = at;
        }
        // The second revoke adds no event.
        QCOMPARE(events, QStringList({"created " + kept, "created " + ended, "revoked " + ended}));

        // The active filter spans all accounts: the demo account's kept grant and the other
        // account's.
        const QJsonObject active = m_standin.adminCall("GET", "/grants?active=true").json();
        QCOMPARE(active["grants"].toArray().size(), 2); // the demo's kept one and the other account's
        QCOMPARE(active["active"].toArray().size(), 2);
    }

    void shareCodeStates_data() {
        QTest::addColumn<QString>("state");
        // A guest redeems with an empty token, which call() sends without an Authorization header.
        QTest::addColumn<QString>("redeemer"); // "friend", "owner" or "guest"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("valid") << "valid"
                               << "friend" << 200 << "";
        QTest::newRow("valid, guest") << "valid"
                                      << "guest" << 200 << "";
        QTest::newRow("expired") << "expired"
                                 << "friend" << 410 << "share_expired";
        QTest::newRow("owner not running") << "inactive"
                                           << "friend" << 422 << "share_inactive";
        QTest::newRow("device limit reached") << "device_limit"
                                              << "guest" << 403 << "device_limit_reached";
        QTest::newRow("own code") << "own"
                                  << "owner" << 409 << "share_own_subscription";
        QTest::newRow("nobody's code") << "invalid"
                                       << "friend" << 404 << "share_invalid";
    }

    void shareCodeStates() {
        QFETCH(QString, state);
        QFETCH(QString, redeemer);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The admin API makes a code that is already in the given state.
        const HttpResult made = m_standin.adminCall("POST", "/share-codes", {{"state", state}});
        QCOMPARE(made.status, 200);
        const QString shareCode = made.json()["code"].toString();
        QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{48}$").match(shareCode).hasMatch());
        // The share link must equal what url() builds from the mirror base and the code.
        QCOMPARE(made.json()["share_url"].toString(),
                 m_standin.url(m_standin.mirror, "/share/" + shareCode).toString());

        const QJsonObject redeem{{"token", shareCode}, {"device_name", "Friend PC"}, {"platform", "windows"}};
        const QString token = redeemer == "friend"  ? newAccount("friend@example.org")
                              : redeemer == "owner" ? m_standin.demoToken()
                                                    : QString();
        const HttpResult redeemed = m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, token);
        QCOMPARE(redeemed.status, status);
        QCOMPARE(redeemed.code(), code);
        if (status == 200) {
            QCOMPARE(redeemed.json()["plan_name"].toString(), QString("HALCYRENE Plus"));
            // A successful redemption gives the five generated links and a subscription link.
            QCOMPARE(redeemed.json()["links"].toArray().size(), 5);
            QVERIFY(redeemed.json()["subscription_url"].toString().contains("/v1/sub/"));
        }
        // An invalid code is not expected in the listing.
        if (state == "invalid") return;
        // The listing names the code with its state as it is now.
        bool listed = false;
        for (const QJsonValue& entry : m_standin.adminCall("GET", "/share-codes").json()["codes"].toArray()) {
            if (entry["code"].toString() != shareCode) continue;
            listed = true;
            // The owner's own code is valid in itself; only the owner's attempt was refused.
            QCOMPARE(entry["state"].toString(), state == "own" ? QString("valid") : state);
        }
        QVERIFY(listed);
    }

    void sharedLinksAsGiven() {
        // A code can carry its own links, here one link and one text that is no link.
        const QJsonArray links{"vless://a@127.0.0.1:1?security=none&type=tcp#One", "not a link"};
        const QString code =
            m_standin.adminCall("POST", "/share-codes", {{"state", "valid"}, {"links", links}})
                .json()["code"]
                .toString();
        const QString friendToken = newAccount("friend@example.org");
        const QJsonObject redeem{{"token", code}, {"device_name", "Friend PC"}, {"platform", "windows"}};
        // The redemption returns the code's links unchanged, and the friend's sharing overview
        // shows the same list.
        QCOMPARE(
            m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, friendToken).json()["links"],
            QJsonValue(links));
        const QJsonObject overview =
            m_standin.call(m_standin.primary, "GET", "/me/sharing", {}, friendToken).json();
        QCOMPARE(overview["received"][0]["links"_L1], QJsonValue(links));
    }

    void plansIncludeHiddenOnes() {
        const QJsonArray plans = m_standin.call(m_standin.primary, "GET", "/plans", {}, m_standin.demoToken())
                                     .json()["plans"]
                                     .toArray();
        // Four plans in all, one of them not public; the demo token sees the hidden one too.
        QCOMPARE(plans.size(), 4);
        int hidden = 0;
        for (const QJsonValue& plan : plans) {
            // isDouble is true for any JSON number, so this only checks that the price is numeric.
            QVERIFY(plan["price_minor"].isDouble());
            hidden += plan["is_public"].toBool() ? 0 : 1;
        }
        QCOMPARE(hidden, 1);
    }
};

// The test needs an event loop for the network but no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestCoreStandinApi)
#include "tst_core_standin_api.moc"
