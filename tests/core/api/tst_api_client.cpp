// ctest-label: integration
#include "../../tools/core_standin_fixture.h"
#include "core/api/api_client.h"
#include "core/async/single_flight.h"
#include "core/async/wait_for.h"
#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"

#include <QTest>

using namespace std::chrono_literals;
using standin_test::CoreStandin;

// Registers the list type with Qt's meta-type system so that QTest can carry the primaryFaults and
// mirrorFaults data columns of failover_data.
Q_DECLARE_METATYPE(QList<QJsonObject>)

// ApiClient over HTTPS against the Core stand-in: failover, retries, request ids,
// and refresh-and-replay on 401.
class TestApiClient : public QObject {
    Q_OBJECT

    CoreStandin standin;
    // Current access token, returned by the client's token callback on every request and replaced
    // by refreshOnce after a successful refresh.
    QString accessToken;
    QString refreshToken;
    hc::SingleFlight<bool> refreshing;
    // Counts entries into refreshOnce and is reset in init, so tests can tell whether the client
    // asked for a refresh at all and how often.
    int refreshCalls = 0;
    std::unique_ptr<ApiClient> client;
    // Fake time read by the client through Settings::clock, so a test can move it ten minutes
    // ahead without waiting.
    QDateTime now;

    // Primary comes first and mirror second in baseUrls, matching activeIndex() 0 and 1 in the
    // checks. The 400 ms attempt limit bounds each stalled attempt in the time-out row.
    ApiClient::Settings settings() const {
        ApiClient::Settings s;
        s.attemptLimit = 400ms;
        s.backoffStep = 30ms;
        s.caCertificates = standin.trustedConfiguration().caCertificates();
        s.baseUrls = {standin.primary, standin.mirror};
        // Captures this, not a copy of now, so later changes to now reach a client that was built
        // earlier.
        s.clock = [this] { return now; };
        return s;
    }

    // Sends the stored refresh token and stores both tokens from the answer, returning true. Any
    // AppException makes it return false and leaves both tokens unchanged.
    QCoro::Task<bool> refreshOnce() {
        ++refreshCalls;
        const QByteArray body =
            QJsonDocument(QJsonObject{{"refresh_token", refreshToken}}).toJson(QJsonDocument::Compact);
        try {
            // postWithoutAuth keeps the expired access token off the refresh call itself.
            const QJsonValue answer = co_await client->postWithoutAuth(QStringLiteral("/auth/refresh"), body);
            accessToken = answer[QStringLiteral("access_token")].toString();
            refreshToken = answer[QStringLiteral("refresh_token")].toString();
            co_return true;
        } catch (const AppException&) {
            co_return false;
        }
    }

    // Called from init, so every test starts with a new client.
    void makeClient() {
        client = std::make_unique<ApiClient>(
            [this]() -> QCoro::Task<std::optional<QString>> {
                // Never answers nullopt; it always hands back whatever accessToken holds at the
                // time of the call.
                co_return std::optional<QString>(accessToken);
            },
            [this]() { return refreshing.run([this] { return refreshOnce(); }); }, settings());
    }

    int count(const char* port, const QString& route) {
        return standin.counters()[QLatin1String(port)][QStringLiteral("paths")][route].toInt();
    }

    // Keeps the order of the log and only the text after the warn marker, so expected lines omit
    // the prefix.
    QStringList warnings() const {
        QStringList found;
        for (const QString& line : AppLogger::lines()) {
            if (line.contains(QStringLiteral("[HC][warn] ")))
                found << line.section(QStringLiteral("[HC][warn] "), 1);
        }
        return found;
    }

    // Fault rules used here carry status, count, stall_ms and path keys.
    void fault(const char* port, const QJsonObject& rule) {
        QCOMPARE(standin.adminCall("POST", QStringLiteral("/ports/%1/faults").arg(port), rule).status, 200);
    }

    // Moves the shared failover state onto the mirror, then heals the primary.
    void startOnMirror() {
        // Refusing the primary makes this GET fail over, which sets activeIndex to 1 before
        // anything is healed.
        standin.adminCall("POST", "/ports/primary/refuse");
        hc::waitFor(client->get(QStringLiteral("/plans")));
        standin.adminCall("POST", "/ports/primary/resume");
        // Counters and log are cleared afterwards so the set-up request and its warnings don't
        // show up in the test's own checks.
        standin.adminCall("POST", "/counters/reset");
        QCOMPARE(client->activeIndex(), 1);
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
    }

private slots:
    void initTestCase() { QVERIFY(standin.start()); }

    void init() {
        QCOMPARE(standin.adminCall("POST", "/reset").status, 200);
        now = QDateTime::currentDateTime();
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        std::tie(accessToken, refreshToken) = standin.login(standin.demoEmail, standin.demoPassword);
        QVERIFY(!accessToken.isEmpty());
        standin.adminCall("POST", "/counters/reset");
        refreshCalls = 0;
        makeClient();
    }

    void failover_data() {
        // onMirror rows start on the mirror through startOnMirror. failsWith is an AppErrorKind
        // cast to int, and -1 means success.
        QTest::addColumn<bool>("onMirror");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<QJsonObject>>("primaryFaults");
        QTest::addColumn<QList<QJsonObject>>("mirrorFaults");
        QTest::addColumn<bool>("refusePrimary");
        QTest::addColumn<int>("failsWith"); // -1: succeeds
        QTest::addColumn<int>("primaryCalls");
        QTest::addColumn<int>("mirrorCalls");
        QTest::addColumn<int>("activeAfter");
        QTest::addColumn<QStringList>("expectedWarnings"); // "MIRROR"/"PRIMARY" stand for the addresses

        const QList<QJsonObject> none;
        const int unavailable = int(AppErrorKind::unavailable);
        QTest::newRow("refused primary, GET retried on the mirror")
            << false << QByteArray("GET") << "/me" << none << none << true << -1 << 0 << 1 << 1
            << QStringList{"HTTP - /me", "Core route switched to MIRROR",
                           "Connection error, retrying (1/2): connection error"};
        // The primary answers 503 once. The POST is repeated on the mirror straight away, with no
        // "retrying" warning, and succeeds there.
        QTest::newRow("503 on a POST: one repeat on the mirror at once")
            << false << QByteArray("POST") << "/me/share" << QList<QJsonObject>{{{"status", 503}}} << none
            << false << -1 << 1 << 1 << 1
            << QStringList{"HTTP 503 /me/share", "Core route switched to MIRROR"};
        // Already on the mirror, a 503 ends the call as unavailable. The primary is not tried and
        // activeIndex stays at 1.
        QTest::newRow("503 from the mirror: no move, no repeat")
            << true << QByteArray("POST") << "/me/share" << none << QList<QJsonObject>{{{"status", 503}}}
            << false << unavailable << 0 << 1 << 1 << QStringList{"HTTP 503 /me/share"};
        // A 504 fails this call without a repeat, yet still moves activeIndex to the mirror for
        // later calls.
        QTest::newRow("504 from the primary fails and moves later calls")
            << false << QByteArray("GET") << "/me" << QList<QJsonObject>{{{"status", 504}}} << none << false
            << unavailable << 1 << 0 << 1 << QStringList{"HTTP 504 /me", "Core route switched to MIRROR"};
        // The primary fails once and the mirror always fails. The first 502 uses the single
        // repeat, and the second 502 ends the call, with one call counted on each port.
        QTest::newRow("502 twice: the repeat is used once")
            << false << QByteArray("GET") << "/me" << QList<QJsonObject>{{{"status", 502}, {"count", 1}}}
            << QList<QJsonObject>{{{"status", 502}}} << false << unavailable << 1 << 1 << 1
            << QStringList{"HTTP 502 /me", "Core route switched to MIRROR", "HTTP 502 /me"};
        // Stall rules on both ports make every attempt hit the 400 ms limit. Attempts alternate
        // primary, mirror, primary (2 and 1 calls), each move is logged, and the two retries are
        // logged as 1/2 and 2/2.
        QTest::newRow("three time-outs on a GET")
            << false << QByteArray("GET") << "/me" << QList<QJsonObject>{{{"stall_ms", -1}, {"count", -1}}}
            << QList<QJsonObject>{{{"stall_ms", -1}, {"count", -1}}} << false << unavailable << 2 << 1 << 1
            << QStringList{"Core route switched to MIRROR",
                           "Connection error, retrying (1/2): attempt time limit reached",
                           "Core route switched to PRIMARY",
                           "Connection error, retrying (2/2): attempt time limit reached",
                           "Core route switched to MIRROR"};
    }
    void failover() {
        QFETCH(bool, onMirror);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QList<QJsonObject>, primaryFaults);
        QFETCH(QList<QJsonObject>, mirrorFaults);
        QFETCH(bool, refusePrimary);
        QFETCH(int, failsWith);
        QFETCH(int, primaryCalls);
        QFETCH(int, mirrorCalls);
        QFETCH(int, activeAfter);
        QFETCH(QStringList, expectedWarnings);

        // Must run before the faults are installed, because startOnMirror resets the counters and
        // the log.
        if (onMirror) startOnMirror();
        for (const auto& rule : primaryFaults)
            fault("primary", rule);
        for (const auto& rule : mirrorFaults)
            fault("mirror", rule);
        if (refusePrimary) standin.adminCall("POST", "/ports/primary/refuse");

        std::optional<AppErrorKind> failure;
        try {
            if (method == "GET")
                hc::waitFor(client->get(path));
            else
                hc::waitFor(client->post(path, {.body = QByteArray("{}")}));
        } catch (const AppException& e) {
            failure = e.kind();
        }
        // Faults are cleared and the primary resumed before the comparisons, since a failing
        // QCOMPARE returns from the test at once.
        standin.adminCall("DELETE", "/ports/both/faults");
        standin.adminCall("POST", "/ports/primary/resume");

        if (failsWith < 0)
            QCOMPARE(failure, std::nullopt);
        else
            QCOMPARE(failure, std::optional(AppErrorKind(failsWith)));
        const QString route = QString::fromLatin1(method) + QLatin1Char(' ') + path;
        QCOMPARE(count("primary", route), primaryCalls);
        QCOMPARE(count("mirror", route), mirrorCalls);
        QCOMPARE(client->activeIndex(), activeAfter);
        QStringList expected;
        // Swaps the placeholders for real addresses, so "Core route switched to MIRROR" becomes
        // the mirror URL's text.
        for (QString line : expectedWarnings)
            expected << line.replace(QStringLiteral("MIRROR"), standin.mirror.toString())
                            .replace(QStringLiteral("PRIMARY"), standin.primary.toString());
        // Joining with '|' compares the whole ordered list in one check, so extra, missing or
        // reordered warnings all fail.
        QCOMPARE(warnings().join(QLatin1Char('|')), expected.join(QLatin1Char('|')));
    }

    // The switch to the mirror happened at now. Exactly 600 s later the mirror is still used; at
    // 601 s the client goes back to the primary, and it does so without a warning.
    void returnsToThePrimaryAfterTenMinutes() {
        startOnMirror();
        now = now.addSecs(600);
        hc::waitFor(client->get(QStringLiteral("/me")));
        QCOMPARE(count("mirror", "GET /me"), 1);
        now = now.addSecs(1);
        hc::waitFor(client->get(QStringLiteral("/me")));
        QCOMPARE(count("primary", "GET /me"), 1);
        QCOMPARE(client->activeIndex(), 0);
        QVERIFY(warnings().isEmpty());
    }

    // Two calls must carry different random-version UUID request ids, the same feature list and an
    // accepted token.
    void headersAndRequestIds() {
        hc::waitFor(client->get(QStringLiteral("/me")));
        hc::waitFor(client->get(QStringLiteral("/me")));
        const QJsonArray seen =
            standin.adminCall("GET", "/requests?limit=2").json()[QStringLiteral("requests")].toArray();
        QCOMPARE(seen.size(), 2);
        const QString first = seen[0][QStringLiteral("request_id")].toString();
        QVERIFY(QUuid::fromString(first).version() == QUuid::Random);
        QVERIFY(first != seen[1][QStringLiteral("request_id")].toString());
        QCOMPARE(seen[0][QStringLiteral("features")].toString(),
                 QStringLiteral("hysteria-obfs,email-verification"));
        QCOMPARE(seen[0][QStringLiteral("authorization")].toString(), QStringLiteral("valid"));
        QVERIFY(AppLogger::lines().first().endsWith(QStringLiteral("[HC] GET /me")));
    }

    // A failed login must come back as invalidCredentials with no Authorization header and must
    // not trigger the refresh callback.
    void signInCallsCarryNoToken() {
        const QByteArray body =
            QJsonDocument(QJsonObject{{"email", "nobody@halcyrene.test"}, {"password", "wrong-password"}})
                .toJson(QJsonDocument::Compact);
        try {
            hc::waitFor(client->post(QStringLiteral("/auth/login"), {.body = body}));
            QFAIL("sign-in with wrong credentials succeeded");
        } catch (const AppException& e) {
            QCOMPARE(e.kind(), AppErrorKind::invalidCredentials);
        }
        const QJsonArray seen =
            standin.adminCall("GET", "/requests?limit=1").json()[QStringLiteral("requests")].toArray();
        QCOMPARE(seen[0][QStringLiteral("authorization")].toString(), QStringLiteral("absent"));
        QCOMPARE(refreshCalls, 0);
    }

    void expiredTokenIsRefreshedOnceAndReplayed() {
        // Only the access token is expired; the refresh token still works.
        standin.adminCall("POST", "/tokens/expire", {{"access", true}});
        const QJsonValue me = hc::waitFor(client->get(QStringLiteral("/me")));
        QCOMPARE(me[QStringLiteral("email")].toString(), standin.demoEmail);
        QCOMPARE(standin.counters()[QStringLiteral("refresh")][QStringLiteral("calls")].toInt(), 1);

        // The last three requests in order: the rejected /me, the refresh, then the replayed /me.
        const QJsonArray seen =
            standin.adminCall("GET", "/requests?limit=3").json()[QStringLiteral("requests")].toArray();
        QCOMPARE(seen[0][QStringLiteral("path")].toString(), QStringLiteral("/me"));
        QCOMPARE(seen[0][QStringLiteral("authorization")].toString(), QStringLiteral("expired"));
        QCOMPARE(seen[2][QStringLiteral("path")].toString(), QStringLiteral("/me"));
        QCOMPARE(seen[2][QStringLiteral("authorization")].toString(), QStringLiteral("valid"));
        // The replay keeps the request id of the request it replays.
        QCOMPARE(seen[2][QStringLiteral("request_id")], seen[0][QStringLiteral("request_id")]);
    }

    // All four requests are started before any wait, so they are in flight together when each
    // receives its 401.
    void concurrentUnauthorizedRequestsShareOneRefresh() {
        standin.adminCall("POST", "/tokens/expire", {{"access", true}});
        auto a = client->get(QStringLiteral("/me"));
        auto b = client->get(QStringLiteral("/me/devices"));
        auto c = client->get(QStringLiteral("/me/usage"));
        auto d = client->get(QStringLiteral("/plans"));
        hc::waitFor(std::move(a));
        hc::waitFor(std::move(b));
        hc::waitFor(std::move(c));
        hc::waitFor(std::move(d));
        QCOMPARE(standin.counters()[QStringLiteral("refresh")][QStringLiteral("calls")].toInt(), 1);
    }

    void refreshThatFailsPassesTheFirst401On_data() {
        QTest::addColumn<bool>("rejected");
        QTest::newRow("refresh token rejected") << true;
        QTest::newRow("refresh endpoint unreachable") << false;
    }
    void refreshThatFailsPassesTheFirst401On() {
        QFETCH(bool, rejected);
        standin.adminCall("POST", "/tokens/expire", {{"access", true}, {"refresh", rejected}});
        // The comma operator keeps both fault calls under the if.
        if (!rejected)
            fault("primary", {{"status", 503}, {"path", "/auth/refresh"}, {"count", -1}}),
                fault("mirror", {{"status", 503}, {"path", "/auth/refresh"}, {"count", -1}});
        try {
            hc::waitFor(client->get(QStringLiteral("/me")));
            QFAIL("the request succeeded");
        } catch (const AppException& e) {
            // Whatever made the refresh fail, the caller sees the original 401 as sessionExpired,
            // and /me is sent only once, so there is no replay.
            QCOMPARE(e.kind(), AppErrorKind::sessionExpired);
            QCOMPARE(e.statusCode(), std::optional(401));
        }
        QCOMPARE(refreshCalls, 1);
        QCOMPARE(count("primary", "GET /me") + count("mirror", "GET /me"), 1);
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    void replayThatFailsAgainIsNotRefreshedTwice() {
        // Every token is expired at once, so the refreshed one is too.
        QCOMPARE(standin.adminCall("POST", "/settings", {{"access_token_ttl_ms", 0}}).status, 200);
        standin.adminCall("POST", "/tokens/expire", {{"access", true}});
        QVERIFY_THROWS_EXCEPTION(AppException, hc::waitFor(client->get(QStringLiteral("/me"))));
        QCOMPARE(refreshCalls, 1);
        QCOMPARE(count("primary", "GET /me"), 2);
    }

    void cancelledRequestFailsWithoutRetry() {
        // The login stalls on the primary, and the cancel fires after 50 ms, well inside the 400
        // ms attempt limit.
        fault("primary", {{"stall_ms", -1}, {"path", "/auth/login"}});
        CancelToken cancel;
        QTimer::singleShot(50, [&] { cancel.cancel(); });
        ApiClient::PostOptions cancellable{.body = QByteArray("{}"), .cancel = cancel};
        QVERIFY_THROWS_EXCEPTION(
            AppException, hc::waitFor(client->post(QStringLiteral("/auth/login"), std::move(cancellable))));
        // Cancelling sends exactly one attempt and leaves activeIndex at the primary: no retry and
        // no failover.
        QCOMPARE(count("primary", "POST /auth/login") + count("mirror", "POST /auth/login"), 1);
        QCOMPARE(client->activeIndex(), 0);
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    void parseFailuresEndTheCall() {
        // A parser that throws a std::runtime_error still surfaces as AppException.
        QVERIFY_THROWS_EXCEPTION(AppException,
                                 hc::waitFor(client->get(QStringLiteral("/me"), [](const QJsonValue&) {
                                     throw std::runtime_error("wrong shape");
                                 })));
        try {
            hc::waitFor(client->get(QStringLiteral("/me"), [](const QJsonValue&) {
                // An AppException thrown by the parser keeps its own kind.
                throw AppException(AppErrorKind::emailNotVerified);
            }));
        } catch (const AppException& e) {
            QCOMPARE(e.kind(), AppErrorKind::emailNotVerified);
        }
        // Each parse failure costs one request and no repeat, so the two calls count as 2.
        QCOMPARE(count("primary", "GET /me"), 2);
    }
};

// No GUI application is needed, only an event loop for the coroutines.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
