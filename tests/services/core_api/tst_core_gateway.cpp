// ctest-label: integration
#include "../../support/core_client_stack.h"
#include "../../support/fake_secret_backend.h"
#include "../../support/scripted_http_server.h"
#include "core/async/wait_for.h"
#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "services/core_api/core_gateway.h"

#include <QTest>

#include <stdexcept>

using namespace std::chrono_literals;

// The gateway's rules over scripted Core answers: the no-subscription record, plan
// names, answers that mean "none", and which devices are shown and marked; and what
// each call sends.
class TestCoreGateway : public QObject {
    Q_OBJECT

    ScriptedHttpServer core;
    // The fake backend given to SecureStore points at this shared state, so tests can seed stored
    // values and make the store fail.
    std::unique_ptr<FakeSecretBackend::Shared> secrets;
    std::unique_ptr<CoreClientStack> stack;
    // Points into stack, which owns the gateway; init() sets it again after building a new stack.
    CoreGateway* gateway = nullptr;

    // JSON written with single quotes, to keep the test readable.
    static QByteArray j(const char* text) { return QByteArray(text).replace('\'', '"'); }

    // An empty planId leaves out the plan_id member entirely; the comma belongs to the inserted
    // text, so the JSON stays valid either way. For "p_plus" the body is
    // {"id":"sub_1","status":"active","plan_id":"p_plus","plan_name":"Sent by server"}.
    static QByteArray subscriptionBody(const QString& planId) {
        const QString plan = planId.isEmpty() ? QString() : QStringLiteral("\"plan_id\":\"%1\",").arg(planId);
        return QStringLiteral("{\"id\":\"sub_1\",\"status\":\"active\",%1\"plan_name\":\"Sent by server\"}")
            .arg(plan)
            .toUtf8();
    }

    // The gateway call named `call`, with arguments that differ from each other.
    QCoro::Task<> send(QString call) {
        // Each call gets argument values distinct from each other, so any argument sent in swapped
        // order shows in the body; an unknown call name throws std::invalid_argument.
        CoreGateway& g = *gateway;
        const QString email = QStringLiteral("a@x.test");
        if (call == "login")
            co_await g.login(email, "pw-1");
        else if (call == "registerAccount")
            co_await g.registerAccount(email, "pw-1", "de");
        else if (call == "verifyEmail")
            co_await g.verifyEmail(email, "123456");
        else if (call == "resendEmailCode")
            co_await g.resendEmailCode(email, "de");
        else if (call == "forgotPassword")
            co_await g.forgotPassword(email, "de");
        else if (call == "refresh")
            co_await g.refresh("rt-1");
        else if (call == "logout")
            co_await g.logout("rt-1");
        else if (call == "me")
            co_await g.me();
        else if (call == "sendMyEmailCode")
            co_await g.sendMyEmailCode("de");
        else if (call == "verifyMyEmail")
            co_await g.verifyMyEmail("123456");
        else if (call == "registerDevice")
            co_await g.registerDevice("Desk", "linux");
        else if (call == "devices")
            co_await g.devices();
        else if (call == "revokeDevice")
            co_await g.revokeDevice("dev-7");
        else if (call == "plans")
            co_await g.plans();
        else if (call == "subscription")
            co_await g.subscription();
        else if (call == "createSubscription")
            co_await g.createSubscription("plan-9");
        else if (call == "usage")
            co_await g.usage();
        else if (call == "locations")
            co_await g.locations();
        else if (call == "personalAccess")
            co_await g.personalAccess();
        else if (call == "sharing")
            co_await g.sharing();
        else if (call == "myShare")
            co_await g.myShare();
        else if (call == "redeemShare")
            co_await g.redeemShare("tok-48", "Desk", "linux");
        else if (call == "createAccessGrant")
            co_await g.createAccessGrant("dev-7", "node-2");
        else if (call == "grantConfig")
            co_await g.grantConfig("grant-3");
        else if (call == "revokeAccessGrant")
            co_await g.revokeAccessGrant("grant-3");
        else
            throw std::invalid_argument("no such gateway call");
    }

private slots:
    void initTestCase() {
        AppLogger::setConsoleSink([](const QString&) {});
        QVERIFY(core.listen());
    }

    // Scripted answers and recorded requests are cleared, and SecureStore gets a fresh fake
    // backend over new shared state, so no stored device id leaks between tests.
    void init() {
        core.clear();
        secrets = std::make_unique<FakeSecretBackend::Shared>();
        SecureStore::init(std::make_unique<FakeSecretBackend>(secrets.get()));
        stack = std::make_unique<CoreClientStack>(QList<QUrl>{core.baseUrl()});
        gateway = stack->gateway.get();
    }

    // Rows cover how a subscription gets its plan name: from the plan list when plan_id matches,
    // otherwise the server's plan_name, and a 404 becomes the no-subscription record.
    void subscription_data() {
        QTest::addColumn<int>("currentStatus");
        QTest::addColumn<QByteArray>("currentBody");
        QTest::addColumn<int>("plansStatus");
        QTest::addColumn<QByteArray>("plansBody");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("planName");
        QTest::addColumn<bool>("plansAsked");

        const QByteArray plans =
            j("{'plans':[{'id':'p_other','name':'Other'},{'id':'p_plus','name':'Plus'}]}");
        // On 404 the plan list is never fetched, and the whole result must equal
        // CoreGateway::noSubscription().
        QTest::newRow("404 is the no-subscription record")
            << 404 << j("{'code':'subscription_not_found'}") << 200 << plans << "none"
            << "HALCYRENE" << false;
        QTest::newRow("named after its plan") << 200 << subscriptionBody("p_plus") << 200 << plans << "active"
                                              << "Plus" << true;
        QTest::newRow("no plan matches: the server's name")
            << 200 << subscriptionBody("p_gone") << 200 << plans << "active"
            << "Sent by server" << true;
        // A failing or unreadable plan list does not fail the subscription call; it only keeps the
        // server's name.
        QTest::newRow("plan list fails: the server's name")
            << 200 << subscriptionBody("p_plus") << 500 << QByteArray("{}") << "active"
            << "Sent by server" << true;
        QTest::newRow("plan list unreadable: the server's name")
            << 200 << subscriptionBody("p_plus") << 200 << QByteArray("{not json") << "active"
            << "Sent by server" << true;
        // Without a plan_id the gateway skips GET /plans altogether.
        QTest::newRow("no plan id: no plan fetch") << 200 << subscriptionBody({}) << 200 << plans << "active"
                                                   << "Sent by server" << false;
    }
    void subscription() {
        QFETCH(int, currentStatus);
        QFETCH(QByteArray, currentBody);
        QFETCH(int, plansStatus);
        QFETCH(QByteArray, plansBody);
        // Both routes are scripted in every row, so the plansAsked column alone shows whether the
        // plan list was requested.
        core.answer("GET /subscriptions/current", currentStatus, currentBody);
        core.answer("GET /plans", plansStatus, plansBody);

        const SubscriptionInfo info = hc::waitFor(gateway->subscription());
        QTEST(info.status, "status");
        QTEST(info.planName, "planName");
        QTEST(core.requests.contains("GET /plans"), "plansAsked");
        if (currentStatus == 404) QCOMPARE(info, CoreGateway::noSubscription());
    }

    // createSubscription names its result from the plan list the same way subscription() does.
    void createdSubscriptionIsNamedToo() {
        core.answer("POST /subscriptions", 201, subscriptionBody("p_plus"));
        core.answer("GET /plans", 200, j("{'plans':[{'id':'p_plus','name':'Plus'}]}"));
        QCOMPARE(hc::waitFor(gateway->createSubscription("p_plus")).planName, QStringLiteral("Plus"));
    }

    // Which answers mean "there is none" and which stay failures.
    void absentRecords_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("none"); // false: the call fails
        QTest::newRow("subscription 500 fails") << "GET /subscriptions/current" << 500 << false;
        QTest::newRow("subscription 422 fails") << "GET /subscriptions/current" << 422 << false;
        QTest::newRow("usage 404") << "GET /me/usage" << 404 << true;
        QTest::newRow("usage 422 fails") << "GET /me/usage" << 422 << false;
        QTest::newRow("usage 503 fails") << "GET /me/usage" << 503 << false;
        QTest::newRow("access 404") << "POST /me/access" << 404 << true;
        QTest::newRow("access 422") << "POST /me/access" << 422 << true;
        QTest::newRow("access 403 fails") << "POST /me/access" << 403 << false;
    }
    void absentRecords() {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(bool, none);
        core.answer(route, status, j("{'code':'whatever'}"));
        try {
            // A call that returns is only accepted on a row marked none, and then its result must
            // be the absent form.
            bool absent = false;
            if (route.endsWith("/usage"))
                absent = !hc::waitFor(gateway->usage()).has_value();
            else if (route.endsWith("/access"))
                absent = !hc::waitFor(gateway->personalAccess()).has_value();
            else
                absent = hc::waitFor(gateway->subscription()) == CoreGateway::noSubscription();
            QVERIFY(none);
            QVERIFY(absent);
        } catch (const AppException& e) {
            // A call that throws must sit on a failing row and carry the scripted status code.
            QVERIFY2(!none, qPrintable(e.toString()));
            QCOMPARE(e.statusCode(), std::optional<int>(status));
        }
    }

    // The server marks the laptop current and the phone revoked; rows give the stored device id
    // and which devices must be shown and marked current.
    void devices_data() {
        QTest::addColumn<QString>("storedId"); // empty: none stored
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("current");
        // A stored id equal to the server's mark gives one current device, not two.
        QTest::newRow("stored id marked")
            << "d_laptop" << QStringList{"d_laptop", "d_desk"} << QStringList{"d_laptop"};
        QTest::newRow("server's mark kept")
            << "d_desk" << QStringList{"d_laptop", "d_desk"} << QStringList{"d_laptop", "d_desk"};
        QTest::newRow("no stored id") << "" << QStringList{"d_laptop", "d_desk"} << QStringList{"d_laptop"};
        // A stored id of a revoked device marks nothing, because that device is not shown at all.
        QTest::newRow("removed device never marked")
            << "d_phone" << QStringList{"d_laptop", "d_desk"} << QStringList{"d_laptop"};
    }
    void devices() {
        QFETCH(QString, storedId);
        // Seeds the shared fake store under the device id key before the gateway reads it.
        if (!storedId.isEmpty()) secrets->values.insert(QString(SecureKeys::deviceId), storedId);
        // The server marks the laptop itself; the phone was removed.
        core.answer("GET /me/devices", 200,
                    j("{'devices':[{'id':'d_laptop','name':'Laptop','current':true},"
                      "{'id':'d_phone','name':'Phone','revoked_at':'2026-11-01T10:00:00Z'},"
                      "{'id':'d_desk','name':'Desk'}]}"));
        QStringList shown;
        QStringList current;
        // Shown ids keep the server's order with the revoked phone left out.
        for (const DeviceItem& device : hc::waitFor(gateway->devices())) {
            shown << device.id;
            if (device.current) current << device.id;
        }
        QTEST(shown, "shown");
        QTEST(current, "current");
    }

    // Each call as it goes on the wire: route and body, members in order. Every
    // argument has its own value, so two arguments passed on in swapped order show.
    void requests_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("body");
        const QByteArray none;
        QTest::newRow("login") << "login"
                               << "POST /auth/login" << j("{'email':'a@x.test','password':'pw-1'}");
        QTest::newRow("registerAccount")
            << "registerAccount"
            << "POST /auth/register" << j("{'email':'a@x.test','password':'pw-1','language':'de'}");
        QTest::newRow("verifyEmail") << "verifyEmail"
                                     << "POST /auth/email/verify"
                                     << j("{'email':'a@x.test','code':'123456'}");
        QTest::newRow("resendEmailCode")
            << "resendEmailCode"
            << "POST /auth/email/resend" << j("{'email':'a@x.test','language':'de'}");
        QTest::newRow("forgotPassword")
            << "forgotPassword"
            << "POST /auth/password-reset/request" << j("{'email':'a@x.test','language':'de'}");
        QTest::newRow("refresh") << "refresh"
                                 << "POST /auth/refresh" << j("{'refresh_token':'rt-1'}");
        QTest::newRow("logout") << "logout"
                                << "POST /auth/logout" << j("{'refresh_token':'rt-1'}");
        QTest::newRow("me") << "me"
                            << "GET /me" << none;
        QTest::newRow("sendMyEmailCode") << "sendMyEmailCode"
                                         << "POST /me/email/send-code" << j("{'language':'de'}");
        QTest::newRow("verifyMyEmail") << "verifyMyEmail"
                                       << "POST /me/email/verify" << j("{'code':'123456'}");
        QTest::newRow("registerDevice") << "registerDevice"
                                        << "POST /me/devices" << j("{'name':'Desk','platform':'linux'}");
        QTest::newRow("devices") << "devices"
                                 << "GET /me/devices" << none;
        QTest::newRow("revokeDevice") << "revokeDevice"
                                      << "DELETE /me/devices/dev-7" << none;
        QTest::newRow("plans") << "plans"
                               << "GET /plans" << none;
        QTest::newRow("subscription") << "subscription"
                                      << "GET /subscriptions/current" << none;
        QTest::newRow("createSubscription") << "createSubscription"
                                            << "POST /subscriptions" << j("{'plan_id':'plan-9'}");
        QTest::newRow("usage") << "usage"
                               << "GET /me/usage" << none;
        QTest::newRow("locations") << "locations"
                                   << "GET /locations" << none;
        QTest::newRow("personalAccess") << "personalAccess"
                                        << "POST /me/access" << QByteArray("{}");
        QTest::newRow("sharing") << "sharing"
                                 << "GET /me/sharing" << none;
        QTest::newRow("myShare") << "myShare"
                                 << "POST /me/share" << QByteArray("{}");
        QTest::newRow("redeemShare") << "redeemShare"
                                     << "POST /share/redeem"
                                     << j("{'token':'tok-48','device_name':'Desk','platform':'linux'}");
        QTest::newRow("createAccessGrant")
            << "createAccessGrant"
            << "POST /access/grants" << j("{'node_id':'node-2','device_id':'dev-7','protocol':'vless'}");
        QTest::newRow("grantConfig") << "grantConfig"
                                     << "GET /access/grants/grant-3/config" << none;
        QTest::newRow("revokeAccessGrant") << "revokeAccessGrant"
                                           << "POST /access/grants/grant-3/revoke" << none;
    }
    void requests() {
        QFETCH(QString, call);
        QFETCH(QString, route);
        // Every answer is "{}", which carries no plan_id, so subscription calls make no plan fetch
        // and exactly one request is expected.
        core.answer(route, 200, "{}");
        hc::waitFor(send(call));
        QCOMPARE(core.requests, QStringList{route});
        // value(0) yields an empty QByteArray when nothing was recorded, which matches the
        // bodyless rows.
        QTEST(core.bodies.value(0), "body");
    }

    // With the secret store failing, reading the stored device id fails, yet the device list must
    // still come back.
    void devicesWithLockedStoreAreStillListed() {
        secrets->fail = true;
        core.answer("GET /me/devices", 200, j("{'devices':[{'id':'d_laptop'}]}"));
        QCOMPARE(hc::waitFor(gateway->devices()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCoreGateway)
#include "tst_core_gateway.moc"
