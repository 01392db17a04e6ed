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

using namespace std::chrono_literals;

// The gateway's rules over scripted Core answers: the no-subscription record, plan
// names, answers that mean "none", and which devices are shown and marked.
class TestCoreGateway : public QObject {
    Q_OBJECT

    ScriptedHttpServer core;
    std::unique_ptr<FakeSecretBackend::Shared> secrets;
    std::unique_ptr<CoreClientStack> stack;
    CoreGateway* gateway = nullptr;

    // JSON written with single quotes, to keep the test readable.
    static QByteArray j(const char* text) { return QByteArray(text).replace('\'', '"'); }

    static QByteArray subscriptionBody(const QString& planId) {
        const QString plan = planId.isEmpty() ? QString() : QStringLiteral("\"plan_id\":\"%1\",").arg(planId);
        return QStringLiteral("{\"id\":\"sub_1\",\"status\":\"active\",%1\"plan_name\":\"Sent by server\"}")
            .arg(plan)
            .toUtf8();
    }

private slots:
    void initTestCase() {
        AppLogger::setConsoleSink([](const QString&) {});
        QVERIFY(core.listen());
    }

    void init() {
        core.clear();
        secrets = std::make_unique<FakeSecretBackend::Shared>();
        SecureStore::init(std::make_unique<FakeSecretBackend>(secrets.get()));
        stack = std::make_unique<CoreClientStack>(QList<QUrl>{core.baseUrl()});
        gateway = stack->gateway.get();
    }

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
        QTest::newRow("404 is the no-subscription record")
            << 404 << j("{'code':'subscription_not_found'}") << 200 << plans << "none"
            << "HALCYRENE" << false;
        QTest::newRow("named after its plan") << 200 << subscriptionBody("p_plus") << 200 << plans << "active"
                                              << "Plus" << true;
        QTest::newRow("no plan matches: the server's name")
            << 200 << subscriptionBody("p_gone") << 200 << plans << "active"
            << "Sent by server" << true;
        QTest::newRow("plan list fails: the server's name")
            << 200 << subscriptionBody("p_plus") << 500 << QByteArray("{}") << "active"
            << "Sent by server" << true;
        QTest::newRow("plan list unreadable: the server's name")
            << 200 << subscriptionBody("p_plus") << 200 << QByteArray("{not json") << "active"
            << "Sent by server" << true;
        QTest::newRow("no plan id: no plan fetch") << 200 << subscriptionBody({}) << 200 << plans << "active"
                                                   << "Sent by server" << false;
    }
    void subscription() {
        QFETCH(int, currentStatus);
        QFETCH(QByteArray, currentBody);
        QFETCH(int, plansStatus);
        QFETCH(QByteArray, plansBody);
        core.answer("GET /subscriptions/current", currentStatus, currentBody);
        core.answer("GET /plans", plansStatus, plansBody);

        const SubscriptionInfo info = hc::waitFor(gateway->subscription());
        QTEST(info.status, "status");
        QTEST(info.planName, "planName");
        QTEST(core.requests.contains("GET /plans"), "plansAsked");
        if (currentStatus == 404) QCOMPARE(info, CoreGateway::noSubscription());
    }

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
            QVERIFY2(!none, qPrintable(e.toString()));
            QCOMPARE(e.statusCode(), std::optional<int>(status));
        }
    }

    void devices_data() {
        QTest::addColumn<QString>("storedId"); // empty: none stored
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("current");
        QTest::newRow("stored id marked")
            << "d_laptop" << QStringList{"d_laptop", "d_desk"} << QStringList{"d_laptop"};
        QTest::newRow("server's mark kept")
            << "d_desk" << QStringList{"d_laptop", "d_desk"} << QStringList{"d_laptop", "d_desk"};
        QTest::newRow("no stored id") << "" << QStringList{"d_laptop", "d_desk"} << QStringList{"d_laptop"};
        QTest::newRow("removed device never marked")
            << "d_phone" << QStringList{"d_laptop", "d_desk"} << QStringList{"d_laptop"};
    }
    void devices() {
        QFETCH(QString, storedId);
        if (!storedId.isEmpty()) secrets->values.insert(QString(SecureKeys::deviceId), storedId);
        // The server marks the laptop itself; the phone was removed.
        core.answer("GET /me/devices", 200,
                    j("{'devices':[{'id':'d_laptop','name':'Laptop','current':true},"
                      "{'id':'d_phone','name':'Phone','revoked_at':'2026-11-01T10:00:00Z'},"
                      "{'id':'d_desk','name':'Desk'}]}"));
        QStringList shown;
        QStringList current;
        for (const DeviceItem& device : hc::waitFor(gateway->devices())) {
            shown << device.id;
            if (device.current) current << device.id;
        }
        QTEST(shown, "shown");
        QTEST(current, "current");
    }

    void devicesWithLockedStoreAreStillListed() {
        secrets->fail = true;
        core.answer("GET /me/devices", 200, j("{'devices':[{'id':'d_laptop'}]}"));
        QCOMPARE(hc::waitFor(gateway->devices()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCoreGateway)
#include "tst_core_gateway.moc"
