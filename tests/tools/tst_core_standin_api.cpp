// ctest-label: integration
#include "core_standin_fixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using standin_test::CoreStandin;
using standin_test::HttpResult;

class TestCoreStandinApi : public QObject {
    Q_OBJECT

    CoreStandin m_standin;

    QString newAccount(const QString& email, const QJsonObject& extra = {}) {
        QJsonObject body{{"email", email}, {"password", "password-of-" + email}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        const HttpResult created = m_standin.adminCall("POST", "/accounts", body);
        if (created.status != 201 && created.status != 200) return {};
        return m_standin.login(email, "password-of-" + email).first;
    }

    QString registerDevice(const QString& token, const QString& name = "Test PC") {
        return m_standin
            .call(m_standin.primary, "POST", "/me/devices", {{"name", name}, {"platform", "windows"}}, token)
            .json()["id"]
            .toString();
    }

private slots:
    void initTestCase() { QVERIFY(m_standin.start()); }

    void init() { QCOMPARE(m_standin.adminCall("POST", "/reset").status, 200); }

    void signInToConnectedGrant() {
        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"pending_polls", 2}}).status, 200);
        const QString token = m_standin.demoToken();
        QVERIFY(!token.isEmpty());

        const QJsonObject me = m_standin.call(m_standin.primary, "GET", "/me", {}, token).json();
        QCOMPARE(me["email"].toString(), m_standin.demoEmail);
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
        QCOMPARE(revoked, 1);

        const QJsonObject sub =
            m_standin.call(m_standin.primary, "GET", "/subscriptions/current", {}, token).json();
        QCOMPARE(sub["subscription"]["status"_L1].toString(), QString("active"));
        QVERIFY(QDateTime::fromString(sub["subscription"]["current_period_end"_L1].toString(), Qt::ISODate) >
                QDateTime::currentDateTimeUtc());

        const QJsonArray locations =
            m_standin.call(m_standin.primary, "GET", "/locations", {}, token).json()["locations"].toArray();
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
        for (int poll = 0; poll < 2; ++poll) {
            const QJsonObject pending = m_standin.call(m_standin.mirror, "GET", configPath, {}, token).json();
            QCOMPARE(pending["config_status"].toString(), QString("pending_runtime_config"));
            QVERIFY(!pending.contains("connection_url"));
        }
        const QJsonObject ready = m_standin.call(m_standin.primary, "GET", configPath, {}, token).json();
        QCOMPARE(ready["config_status"].toString(), QString("ready"));
        const QString link = ready["connection_url"].toString();
        QVERIFY2(QRegularExpression("^vless://[0-9a-f-]{36}@127\\.0\\.0\\.1:\\d+\\?.*type=tcp.*#.+$")
                     .match(link)
                     .hasMatch(),
                 qPrintable(link));
        QCOMPARE(ready["vless"]["uri"_L1].toString(), link);
        QCOMPARE(ready["vless"]["server"_L1].toString(), QString("127.0.0.1"));

        const HttpResult revoked_ =
            m_standin.call(m_standin.primary, "POST", "/access/grants/" + grantId + "/revoke", {}, token,
                           /*withBody=*/false);
        QCOMPARE(revoked_.status, 200);
        QCOMPARE(revoked_.json()["status"].toString(), QString("revoked"));
        QVERIFY(revoked_.json()["revoked_at"].isString());
        QCOMPARE(m_standin.call(m_standin.primary, "GET", configPath, {}, token).status, 410);
    }

    void bothBasePathsShareOneState() {
        const QString token =
            m_standin.login(m_standin.demoEmail, m_standin.demoPassword, m_standin.mirror).first;
        QVERIFY(!token.isEmpty());
        const QString deviceId = registerDevice(token, "Mirror-made");
        const QJsonArray devices =
            m_standin.call(m_standin.primary, "GET", "/me/devices", {}, token).json()["devices"].toArray();
        bool found = false;
        for (const QJsonValue& d : devices)
            found = found || d["id"].toString() == deviceId;
        QVERIFY(found);
        // Each port serves only its own base path.
        QCOMPARE(m_standin.send("GET", m_standin.url(m_standin.mirror, "/../core/v1/me")).status, 404);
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
        QCOMPARE(early.status, 403);
        QCOMPARE(early.code(), QString("email_not_verified"));

        const QString code =
            m_standin.adminCall("GET", "/verification-code?email=" + email).json()["code"].toString();
        QVERIFY(QRegularExpression("^\\d{6}$").match(code).hasMatch());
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
        QCOMPARE(m_standin.call(m_standin.mirror, "GET", "/me", {}, token).json()["email_verified"].toBool(),
                 true);
        QVERIFY(!m_standin.login(email, "long-enough-1").first.isEmpty());
    }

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
        const QString code = m_standin.adminCall("GET", "/verification-code?email=plain@example.org")
                                 .json()["code"]
                                 .toString();
        QCOMPARE(
            m_standin.call(m_standin.primary, "POST", "/me/email/verify", {{"code", code}}, token).status,
            200);
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, token).json()["email_verified"].toBool(),
                 true);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/email/send-code", {}, token).code(),
                 QString("email_already_verified"));
    }

    void codeRules() {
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
        QCOMPARE(verify(code).code(), QString("too_many_attempts")); // even the right one, now

        // A resend gives a fresh code and fresh attempts.
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/auth/email/resend", {{"email", email}}).status,
                 200);
        code = m_standin.adminCall("GET", "/verification-code?email=" + email).json()["code"].toString();
        QCOMPARE(verify(code == "000000" ? "111111" : "000000").code(), QString("invalid_code"));

        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"code_ttl_ms", 0}}).status, 200);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/auth/email/resend", {{"email", email}}).status,
                 200);
        code = m_standin.adminCall("GET", "/verification-code?email=" + email).json()["code"].toString();
        QCOMPARE(verify(code).code(), QString("code_expired"));

        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"resend_cooldown_ms", 60000}}).status, 200);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/auth/email/resend", {{"email", email}}).code(),
                 QString("resend_too_soon"));
    }

    void failedEmailDelivery() {
        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"email_delivery_fails", true}}).status, 200);
        const HttpResult registered =
            m_standin.call(m_standin.primary, "POST", "/auth/register",
                           {{"email", "nomail@example.org"}, {"password", "long-enough-1"}});
        QCOMPARE(registered.status, 201);
        QCOMPARE(registered.json()["verification_required"].toBool(), true);
        QCOMPARE(registered.json()["code_sent"].toBool(), false);
        const HttpResult resent = m_standin.call(m_standin.primary, "POST", "/auth/email/resend",
                                                 {{"email", "nomail@example.org"}, {"language", "en"}});
        QCOMPARE(resent.status, 500);
        QCOMPARE(resent.code(), QString("email_send_failed"));
        QCOMPARE(m_standin
                     .call(m_standin.primary, "POST", "/auth/password-reset/request",
                           {{"email", "nomail@example.org"}})
                     .code(),
                 QString("email_send_failed"));
    }

    void errorAnswers_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        const QByteArray demoLogin = R"({"email":"demo@halcyrene.test","password":"wrong-password"})";
        QTest::newRow("wrong password")
            << QByteArray("POST") << "/auth/login" << demoLogin << false << 401 << "invalid_credentials";
        QTest::newRow("unknown account") << QByteArray("POST") << "/auth/login"
                                         << QByteArray(R"({"email":"nobody@x.org","password":"whatever12"})")
                                         << false << 401 << "invalid_credentials";
        QTest::newRow("truncated JSON") << QByteArray("POST") << "/auth/login" << QByteArray(R"({"email":)")
                                        << false << 400 << "invalid_json";
        QTest::newRow("binary garbage") << QByteArray("POST") << "/auth/login"
                                        << QByteArray("\x00\xff\xfe{", 4) << false << 400 << "invalid_json";
        QTest::newRow("empty body") << QByteArray("POST") << "/auth/login" << QByteArray() << false << 400
                                    << "invalid_json";
        QTest::newRow("array body") << QByteArray("POST") << "/auth/login" << QByteArray("[1,2]") << false
                                    << 422 << "body_not_object";
        QTest::newRow("number for email")
            << QByteArray("POST") << "/auth/login" << QByteArray(R"({"email":42,"password":"x"})") << false
            << 422 << "validation_failed";
        QTest::newRow("null password")
            << QByteArray("POST") << "/auth/login" << QByteArray(R"({"email":"a@b.cd","password":null})")
            << false << 422 << "validation_failed";
        QTest::newRow("short password") << QByteArray("POST") << "/auth/register"
                                        << QByteArray(R"({"email":"s@example.org","password":"short"})")
                                        << false << 400 << "password_too_short";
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
        QTest::newRow("unknown path")
            << QByteArray("GET") << "/nowhere" << QByteArray() << true << 404 << "not_found";
        QTest::newRow("wrong method")
            << QByteArray("GET") << "/auth/login" << QByteArray() << false << 405 << "method_not_allowed";
        QTest::newRow("offline node")
            << QByteArray("POST") << "/access/grants"
            << QByteArray(R"({"node_id":"node-jp-tyo-1","device_id":"{device}","protocol":"vless"})") << true
            << 409 << "location_unavailable";
        QTest::newRow("unknown node")
            << QByteArray("POST") << "/access/grants"
            << QByteArray(R"({"node_id":"node-xx","device_id":"{device}","protocol":"vless"})") << true << 404
            << "location_unavailable";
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
        QTest::newRow("hidden plan") << QByteArray("POST") << "/subscriptions"
                                     << QByteArray(R"({"plan_id":"plan_legacy"})") << true << 404
                                     << "plan_not_found";
        QTest::newRow("unknown share code")
            << QByteArray("POST") << "/share/redeem"
            << QByteArray(R"({"token":"abc","device_name":"PC","platform":"windows"})") << true << 404
            << "share_invalid";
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
        if (signedIn) {
            const QString token = m_standin.demoToken();
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
            body.replace("{device}", registerDevice(token).toUtf8());
            QString revoked;
            for (const QJsonValue& d : m_standin.call(m_standin.primary, "GET", "/me/devices", {}, token)
                                           .json()["devices"]
                                           .toArray()) {
                if (d["revoked_at"].isString()) revoked = d["id"].toString();
            }
            body.replace("{revoked}", revoked.toUtf8());
        }
        QUrl url = m_standin.primary;
        url.setPath(url.path() + path, QUrl::StrictMode);
        const HttpResult result = m_standin.send(method, url, body, headers);
        QCOMPARE(result.status, status);
        QVERIFY2(result.contentType.startsWith("application/json"), result.contentType.constData());
        QCOMPARE(result.code(), code);
        // The server survived the request.
        QCOMPARE(m_standin.call(m_standin.mirror, "GET", "/plans").status, 401);
    }

    void accountWithoutSubscription() {
        const QString token = newAccount("free@example.org");
        QVERIFY(!token.isEmpty());
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/subscriptions/current", {}, token).code(),
                 QString("subscription_not_found"));
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me/usage", {}, token).status, 404);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/access", {}, token).status, 404);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/share", {}, token).status, 404);
        const QString device = registerDevice(token);
        const HttpResult grant = m_standin.call(
            m_standin.primary, "POST", "/access/grants",
            {{"node_id", "node-de-fra-1"}, {"device_id", device}, {"protocol", "vless"}}, token);
        QCOMPARE(grant.status, 402);
        QCOMPARE(grant.code(), QString("subscription_required"));

        // Activating a plan makes everything work.
        const HttpResult activated = m_standin.call(m_standin.primary, "POST", "/subscriptions",
                                                    {{"plan_id", "plan_basic_month"}}, token);
        QCOMPARE(activated.status, 201);
        QCOMPARE(activated.json()["subscription"]["plan_id"_L1].toString(), QString("plan_basic_month"));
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
        const HttpResult grant = m_standin.call(
            m_standin.primary, "POST", "/access/grants",
            {{"node_id", "node-de-fra-1"}, {"device_id", registerDevice(token)}, {"protocol", "vless"}},
            token);
        QCOMPARE(grant.status, 402);
        QCOMPARE(grant.code(), QString("subscription_expired"));
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/access", {}, token).status, 422);
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/me/share", {}, token).status, 422);
    }

    void trafficLimit() {
        const QString token =
            newAccount("heavy@example.org", {{"subscription", QJsonObject{{"plan_id", "plan_basic_month"}}},
                                             {"bytes_down", 200LL * 1024 * 1024 * 1024}});
        const HttpResult grant = m_standin.call(
            m_standin.primary, "POST", "/access/grants",
            {{"node_id", "node-de-fra-1"}, {"device_id", registerDevice(token)}, {"protocol", "vless"}},
            token);
        QCOMPARE(grant.status, 403);
        QCOMPARE(grant.code(), QString("traffic_limit_reached"));
    }

    void deviceLimit() {
        const QString token = newAccount("limited@example.org", {{"device_limit", 1}});
        const QString first = registerDevice(token, "One");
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
        QVERIFY(!registerDevice(token, "Two").isEmpty());
    }

    void blockedAccount() {
        const QString token = newAccount("blocked@example.org");
        QCOMPARE(
            m_standin
                .adminCall("POST", "/accounts", {{"email", "blocked@example.org"}, {"status", "blocked"}})
                .status,
            200);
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
        const auto match =
            QRegularExpression("^https://127\\.0\\.0\\.1:" + QString::number(m_standin.mirror.port()) +
                               "/v1/share/([A-Za-z0-9_-]{48})$")
                .match(shareUrl);
        QVERIFY2(match.hasMatch(), qPrintable(shareUrl));
        const QString code = match.captured(1);
        const int usedBefore = share.json()["limits"]["devices_used"_L1].toInt();
        QCOMPARE(share.json()["limits"]["device_limit"_L1].toInt(), 5);

        const QJsonObject redeem{{"token", code}, {"device_name", "Friend PC"}, {"platform", "windows"}};
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, owner).code(),
                 QString("share_own_subscription"));

        const QString friendToken = newAccount("friend@example.org");
        const HttpResult redeemed =
            m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, friendToken);
        QCOMPARE(redeemed.status, 200);
        QCOMPARE(redeemed.json()["plan_name"].toString(), QString("HALCYRENE Plus"));
        QVERIFY(redeemed.json()["links"].toArray().size() >= 3);
        const QString subscriptionUrl = redeemed.json()["subscription_url"].toString();

        const QJsonObject overview =
            m_standin.call(m_standin.primary, "GET", "/me/sharing", {}, friendToken).json();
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
        QCOMPARE(m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, friendToken).status, 200);
        const QJsonObject own =
            m_standin.call(m_standin.primary, "GET", "/me/sharing", {}, owner).json()["own"].toObject();
        QCOMPARE(own["limits"]["devices_used"_L1].toInt(), usedBefore + 2);

        // Once every slot is taken, further redemptions are refused.
        QCOMPARE(m_standin
                     .adminCall("POST", "/accounts",
                                {{"email", m_standin.demoEmail}, {"device_limit", usedBefore + 2}})
                     .status,
                 200);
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
        const HttpResult inactive = m_standin.call(m_standin.primary, "POST", "/share/redeem", redeem, third);
        QCOMPARE(inactive.status, 422);
    }

    void plansIncludeHiddenOnes() {
        const QJsonArray plans = m_standin.call(m_standin.primary, "GET", "/plans", {}, m_standin.demoToken())
                                     .json()["plans"]
                                     .toArray();
        QCOMPARE(plans.size(), 4);
        int hidden = 0;
        for (const QJsonValue& plan : plans) {
            QVERIFY(plan["price_minor"].isDouble());
            hidden += plan["is_public"].toBool() ? 0 : 1;
        }
        QCOMPARE(hidden, 1);
    }
};

QTEST_GUILESS_MAIN(TestCoreStandinApi)
#include "tst_core_standin_api.moc"
