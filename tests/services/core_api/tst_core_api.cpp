// ctest-label: integration
#include "../../tools/core_standin_fixture.h"
#include "core/async/wait_for.h"
#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"
#include "services/core_api/core_api.h"

#include <QTest>

using namespace std::chrono_literals;
using standin_test::CoreStandin;

// Every Core operation over HTTPS against the stand-in, plus the answer unwrapping rules.
class TestCoreApi : public QObject {
    Q_OBJECT

    CoreStandin standin;
    // The token provider built in init() reads this value at every request, so tests sign in by
    // assigning it and never rebuild the client; init() clears it, so each test starts without a
    // token.
    QString accessToken;
    std::unique_ptr<ApiClient> client;
    // Holds a reference to *client, so init() replaces it right after replacing client.
    std::unique_ptr<CoreApi> api;

    QJsonArray lastRequests(int n) {
        return standin.adminCall("GET", QStringLiteral("/requests?limit=%1").arg(n))
            .json()[QStringLiteral("requests")]
            .toArray();
    }

private slots:
    void initTestCase() {
        QVERIFY(standin.start());
        AppLogger::setConsoleSink([](const QString&) {});
    }

    void init() {
        QCOMPARE(standin.adminCall("POST", "/reset").status, 200);
        ApiClient::Settings settings;
        settings.baseUrls = {standin.primary, standin.mirror};
        settings.attemptLimit = 2000ms;
        settings.backoffStep = 20ms;
        settings.caCertificates = standin.trustedConfiguration().caCertificates();
        accessToken.clear();
        client = std::make_unique<ApiClient>(
            [this]() -> QCoro::Task<std::optional<QString>> {
                // Always returns a present optional, even when accessToken is empty.
                co_return std::optional<QString>(accessToken);
            },
            []() -> QCoro::Task<bool> { co_return false; }, settings);
        api = std::make_unique<CoreApi>(*client);
    }

    // Walks one account end to end: sign in, profile, device registration, plans, subscription,
    // locations, access grant and logout, each step depending on the one before.
    void signInFlow() {
        const TokenPair tokens = hc::waitFor(api->login(standin.demoEmail, standin.demoPassword));
        QVERIFY(!tokens.accessToken.isEmpty());
        QVERIFY(!tokens.refreshToken.isEmpty());
        // From here on every call is sent with this token through the provider.
        accessToken = tokens.accessToken;

        QCOMPARE(hc::waitFor(api->me()).email, standin.demoEmail);
        const QList<DeviceItem> before = hc::waitFor(api->devices());
        const DeviceItem device =
            hc::waitFor(api->registerDevice(QStringLiteral("WORKSTATION-7"), QStringLiteral("linux")));
        QCOMPARE(device.name, QStringLiteral("WORKSTATION-7"));
        QCOMPARE(hc::waitFor(api->devices()).size(), before.size() + 1);
        QVERIFY(!hc::waitFor(api->plans()).isEmpty());
        QCOMPARE(hc::waitFor(api->currentSubscription()).status, QStringLiteral("active"));

        const QList<LocationItem> locations = hc::waitFor(api->locations());
        QVERIFY(locations.size() >= 2);
        const auto online =
            std::find_if(locations.begin(), locations.end(), [](const LocationItem& l) { return l.online; });
        QVERIFY(online != locations.end());

        // The grant needs both the new device's id and the id of a location that reports itself
        // online.
        const AccessGrant grant = hc::waitFor(api->createAccessGrant(device.id, online->id));
        QVERIFY(!grant.id.isEmpty());
        // The first config fetch for a new grant is expected to answer pending_runtime_config and
        // the second ready, so these two calls must stay in this order.
        QCOMPARE(hc::waitFor(api->grantConfig(grant.id)).configStatus,
                 QStringLiteral("pending_runtime_config"));
        const VpnConfigResponse ready = hc::waitFor(api->grantConfig(grant.id));
        QCOMPARE(ready.configStatus, QStringLiteral("ready"));
        hc::waitFor(api->revokeAccessGrant(grant.id));

        hc::waitFor(api->logout(tokens.refreshToken));
        // accessToken still holds the old token, so me() sends it again; the test expects that
        // call to throw after logout.
        QVERIFY_THROWS_EXCEPTION(AppException, hc::waitFor(api->me()));
    }

    void registrationAnswer_data() {
        QTest::addColumn<bool>("verification");
        QTest::addColumn<bool>("deliveryFails");
        // When message is not empty, it is the message the emailNotVerified exception must carry.
        QTest::addColumn<QString>("message"); // empty: tokens came back
        QTest::newRow("tokens at once") << false << false << "";
        QTest::newRow("code sent") << true << false << "sent";
        QTest::newRow("code not sent") << true << true << "not_sent";
    }
    void registrationAnswer() {
        QFETCH(bool, verification);
        QFETCH(bool, deliveryFails);
        QFETCH(QString, message);
        standin.adminCall(
            "POST", "/settings",
            {{"require_email_verification", verification}, {"email_delivery_fails", deliveryFails}});
        try {
            const TokenPair pair = hc::waitFor(api->registerAccount(
                QStringLiteral("new@halcyrene.test"), QStringLiteral("long enough pass"), "de"));
            // Reaching this line means tokens came back, which only the row with an empty message
            // allows.
            QVERIFY(message.isEmpty());
            QVERIFY(!pair.accessToken.isEmpty());
        } catch (const AppException& e) {
            QCOMPARE(e.kind(), AppErrorKind::emailNotVerified);
            QCOMPARE(e.message(), std::optional(message));
        }
    }

    // Logout must return normally when both ports refuse connections, and must make exactly one
    // attempt when both answer 500.
    void logoutNeverFailsAndIsSentOnce() {
        standin.adminCall("POST", "/ports/both/refuse");
        hc::waitFor(api->logout(QStringLiteral("whatever")));
        standin.adminCall("POST", "/ports/both/resume");
        // Counters are cleared here so the attempts of the first logout are not counted.
        standin.adminCall("POST", "/counters/reset");
        standin.adminCall("POST", "/ports/both/faults", {{"status", 500}});
        hc::waitFor(api->logout(QStringLiteral("whatever")));
        const QJsonObject counters = standin.counters();
        // Summing primary and mirror shows the 500 was neither retried nor passed on to the
        // mirror.
        QCOMPARE(counters[QStringLiteral("primary")][QStringLiteral("total")].toInt() +
                     counters[QStringLiteral("mirror")][QStringLiteral("total")].toInt(),
                 1);
    }

    // An id holding dot segments must still reach the device route: a 404 comes back, and the
    // recorded path still begins with /me/devices/ instead of resolving to /plans.
    void idsCannotChangeThePath() {
        accessToken = standin.demoToken();
        try {
            hc::waitFor(api->revokeDevice(QStringLiteral("../../plans")));
            QFAIL("revoking an unknown device succeeded");
        } catch (const AppException& e) {
            QCOMPARE(e.statusCode(), std::optional(404));
        }
        QCOMPARE(lastRequests(1)[0][QStringLiteral("method")].toString(), QStringLiteral("DELETE"));
        QVERIFY(
            lastRequests(1)[0][QStringLiteral("path")].toString().startsWith(QStringLiteral("/me/devices/")));
    }

    // The log, which the user may export, names the route of a request with an id,
    // never the id itself.
    void idsStayOutOfTheLog_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("route");
        QTest::newRow("device removal") << "revokeDevice"
                                        << "DELETE /me/devices/{id}";
        QTest::newRow("grant configuration") << "grantConfig"
                                             << "GET /access/grants/{id}/config";
        QTest::newRow("grant revocation") << "revokeAccessGrant"
                                          << "POST /access/grants/{id}/revoke";
    }
    void idsStayOutOfTheLog() {
        QFETCH(QString, operation);
        QFETCH(QString, route);
        // The logger is reset so only this row's lines are checked, and the silent sink is
        // installed again after the reset.
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        accessToken = standin.demoToken();
        const QString id = QStringLiteral("id-4711");
        try {
            if (operation == "revokeDevice")
                hc::waitFor(api->revokeDevice(id));
            else if (operation == "grantConfig")
                hc::waitFor(api->grantConfig(id));
            else
                hc::waitFor(api->revokeAccessGrant(id));
            QFAIL("an unknown id was accepted");
        } catch (const AppException& e) {
            QCOMPARE(e.statusCode(), std::optional(404));
        }
        // Expected wire path: for "DELETE /me/devices/{id}" the copy becomes "DELETE
        // /me/devices/id-4711", and cutting everything up to the first space leaves
        // "/me/devices/id-4711"; the space comes before "{id}", so the index taken on route also
        // holds for the copy.
        QCOMPARE(lastRequests(1)[0][QStringLiteral("path")].toString(),
                 QString(route).replace("{id}", id).mid(route.indexOf(' ') + 1));
        const QString log = AppLogger::lines().join('\n');
        // The request line names the route template with "{id}", and the 404 warning names the
        // template without its method.
        QVERIFY2(log.contains("[HC] " + route), qPrintable(log));
        QVERIFY2(log.contains("[HC][warn] HTTP 404 " + route.mid(route.indexOf(' ') + 1)), qPrintable(log));
        QVERIFY2(!log.contains(id), qPrintable(log));
    }

    // Members appear in argument order, not sorted by key as QJsonObject would sort them, and a
    // quote inside a value is escaped as \".
    void bodiesKeepTheirOrder() {
        QCOMPARE(CoreApi::body("node_id", "n1", "device_id", "d1", "protocol", "vless"),
                 QByteArray("{\"node_id\":\"n1\",\"device_id\":\"d1\",\"protocol\":\"vless\"}"));
        QCOMPARE(CoreApi::body("email", "a\"b@x", "password", "p"),
                 QByteArray("{\"email\":\"a\\\"b@x\",\"password\":\"p\"}"));
    }

    // Each row gives a raw answer and how many locations and plans unwrapping must yield from it.
    void unwrapping_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("locations");
        QTest::addColumn<int>("plans");
        QTest::newRow("locations") << QByteArray("{\"locations\":[{\"id\":\"a\"},{\"id\":\"b\"}]}") << 2 << 0;
        QTest::newRow("nodes only") << QByteArray("{\"nodes\":[{\"id\":\"a\"},{\"id\":\"b\"}]}") << 2 << 0;
        QTest::newRow("null locations fall back to nodes")
            << QByteArray("{\"locations\":null,\"nodes\":[{\"id\":\"a\"}]}") << 1 << 0;
        QTest::newRow("locations as an object") << QByteArray("{\"locations\":{\"id\":\"a\"}}") << 0 << 0;
        // Entries that are not objects, here null and 3, are dropped, leaving 2 plans.
        QTest::newRow("plans with a null")
            << QByteArray("{\"plans\":[null,{\"id\":\"p\"},{\"id\":\"q\"},3]}") << 0 << 2;
        // A top-level array is not unwrapped into a map, so both counts are 0.
        QTest::newRow("a list answer") << QByteArray("[{\"id\":\"a\"}]") << 0 << 0;
        // A JSON string whose text is an object is parsed a second time, which yields 1 plan.
        QTest::newRow("an object as text")
            << QByteArray("\"{\\\"plans\\\":[{\\\"id\\\":\\\"p\\\"}]}\"") << 0 << 1;
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 0 << 0;
    }
    void unwrapping() {
        QFETCH(QByteArray, answer);
        QFETCH(int, locations);
        QFETCH(int, plans);
        const QJsonObject map = CoreApi::asMap(ApiResponse{200, answer}.decoded());
        const QJsonValue list = map.value(QStringLiteral("locations"));
        // A missing or null "locations" member falls back to "nodes", as the rows expect.
        const QString member =
            list.isUndefined() || list.isNull() ? QStringLiteral("nodes") : QStringLiteral("locations");
        QCOMPARE(CoreApi::listOf(map, member, &LocationItem::fromJson).size(), locations);
        QCOMPARE(CoreApi::listOf(map, QStringLiteral("plans"), &Plan::fromJson).size(), plans);
    }
};

QTEST_GUILESS_MAIN(TestCoreApi)
#include "tst_core_api.moc"
