// ctest-label: integration
#include "core_standin_fixture.h"

#include <QTest>

using namespace Qt::StringLiterals;
using standin_test::CoreStandin;
using standin_test::HttpResult;

// Exercises a local test server's fault and session controls over its primary and mirror ports.
// Each slot injects refusals, status faults, stalls, broken bodies or token expiry through admin
// calls, then checks both what a client sees and what the server's state, counters and request
// journal report. initTestCase starts the server once for the whole run, and init posts /reset
// before every slot and data row, so faults and settings from one case do not leak into the next.
// Data-driven slots read their rows from the matching _data functions through QFETCH.
class TestCoreStandinFaults : public QObject {
    Q_OBJECT

    CoreStandin m_standin;

    // Only "primary" selects the primary URL; any other string, "both" included, yields the
    // mirror, so callers pass just the two real port names.
    QUrl base(const QString& port) const { return port == "primary" ? m_standin.primary : m_standin.mirror; }

    // The refresh calls counter shows whether a refresh request reached the session state or was
    // answered by an injected fault before it.
    int refreshCalls() { return m_standin.counters()["refresh"]["calls"_L1].toInt(); }

private slots:
    // A failed start stops the run, since every slot talks to the server.
    void initTestCase() { QVERIFY(m_standin.start()); }

    // Runs before each slot and each data row, so rules, refusals and settings set by one case are
    // gone in the next.
    void init() { QCOMPARE(m_standin.adminCall("POST", "/reset").status, 200); }

    // Refusing a port must stop both new and already open connections on it, while the other port
    // keeps serving; resume and "both" are checked too.
    void refusedConnections() {
        const QString token = m_standin.demoToken();
        // The first request leaves a keep-alive connection open; refusing must cut it too.
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, token).status, 200);
        QCOMPARE(
            m_standin.adminCall("POST", "/ports/primary/refuse").json()["primary"]["listening"_L1].toBool(),
            false);

        const HttpResult refused = m_standin.call(m_standin.primary, "GET", "/me", {}, token);
        // Status 0 means no HTTP answer at all, which is how a refused port differs from an
        // injected error status.
        QCOMPARE(refused.status, 0);
        QCOMPARE(refused.error, QNetworkReply::ConnectionRefusedError);
        QCOMPARE(m_standin.call(m_standin.mirror, "GET", "/me", {}, token).status, 200);

        QCOMPARE(
            m_standin.adminCall("POST", "/ports/primary/resume").json()["primary"]["listening"_L1].toBool(),
            true);
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, token).status, 200);
        // Primary was resumed just above, so this checks that "both" also reaches the mirror.
        QCOMPARE(m_standin.adminCall("POST", "/ports/both/refuse").status, 200);
        QCOMPARE(m_standin.call(m_standin.mirror, "GET", "/me", {}, token).error,
                 QNetworkReply::ConnectionRefusedError);
    }

    // Each row names the faulty port, the status to inject and how many requests the rule answers
    // before it is used up.
    void injectedStatus_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("count");
        QTest::newRow("502 once on primary") << "primary" << 502 << 1;
        QTest::newRow("503 twice on primary") << "primary" << 503 << 2;
        QTest::newRow("504 on mirror") << "mirror" << 504 << 1;
        QTest::newRow("503 three times on mirror") << "mirror" << 503 << 3;
    }

    void injectedStatus() {
        QFETCH(QString, port);
        QFETCH(int, status);
        QFETCH(int, count);
        const QString token = m_standin.demoToken();
        // The port without a fault serves as a control and as the place to read the device list
        // afterwards.
        const QString other = port == "primary" ? "mirror" : "primary";
        QCOMPARE(
            m_standin.adminCall("POST", "/ports/" + port + "/faults", {{"status", status}, {"count", count}})
                .status,
            200);

        QCOMPARE(m_standin.call(base(other), "GET", "/me", {}, token).status, 200);
        // Every one of the count requests meets the rule. For "503 twice on primary", two POSTs
        // get 503, and the request after the loop gets a normal 200.
        for (int i = 0; i < count; ++i) {
            const HttpResult failed = m_standin.call(base(port), "POST", "/me/devices",
                                                     {{"name", "X"}, {"platform", "windows"}}, token);
            QCOMPARE(failed.status, status);
            QVERIFY(failed.contentType.startsWith("text/html")); // a gateway page, not JSON
        }
        // Once count requests have used up the rule, the faulty port answers normally again.
        QCOMPARE(m_standin.call(base(port), "GET", "/me", {}, token).status, 200);

        // A gateway failure never reached the state: no device was added.
        int active = 0;
        // Counts devices whose revoked_at is null. The expected 1 is the count with none of the
        // faulted POSTs applied; each one that reached the state would add one.
        for (const QJsonValue& d :
             m_standin.call(base(other), "GET", "/me/devices", {}, token).json()["devices"].toArray())
            active += d["revoked_at"].isNull() ? 1 : 0;
        QCOMPARE(active, 1);
    }

    void faultLimitedToOnePath() {
        const auto [access, refresh] = m_standin.login(m_standin.demoEmail, m_standin.demoPassword);
        // A count of -1 keeps the rule alive through the three refreshes below, until the DELETE
        // removes it.
        QCOMPARE(m_standin
                     .adminCall("POST", "/ports/both/faults",
                                {{"status", 503}, {"path", "/auth/refresh"}, {"count", -1}})
                     .status,
                 200);
        // Other paths on a faulted port are untouched, because the rule names /auth/refresh.
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, access).status, 200);
        // Primary is hit twice to show that the rule was not used up by its first match.
        for (const QString port : {"primary", "mirror", "primary"}) {
            QCOMPARE(m_standin.call(base(port), "POST", "/auth/refresh", {{"refresh_token", refresh}}).status,
                     503);
        }
        QCOMPARE(refreshCalls(), 0); // none reached the state
        // After the rules are removed, the same refresh token still works, because the faulted
        // requests never consumed it.
        QCOMPARE(m_standin.adminCall("DELETE", "/ports/both/faults").status, 200);
        QCOMPARE(
            m_standin.call(m_standin.primary, "POST", "/auth/refresh", {{"refresh_token", refresh}}).status,
            200);
        QCOMPARE(refreshCalls(), 1);
    }

    void stallDelaysTheAnswer() {
        // A stall without a status delays the server's real answer. With no count given, the test
        // expects the rule to last for one request.
        QCOMPARE(m_standin.adminCall("POST", "/ports/mirror/faults", {{"stall_ms", 400}}).status, 200);
        const HttpResult slow = m_standin.call(m_standin.mirror, "GET", "/plans");
        QCOMPARE(slow.status, 401);
        // The 380 ms threshold leaves 20 ms of slack under the 400 ms stall for timer precision;
        // the message prints the measured time on failure.
        QVERIFY2(slow.elapsedMs >= 380, qPrintable(QString::number(slow.elapsedMs)));
        // The rule was used up by that one request.
        QCOMPARE(
            m_standin.adminCall("GET", "/state").json()["ports"]["mirror"_L1]["faults"_L1].toArray().size(),
            0);
    }

    void stallUntilTheClientGivesUp() {
        // A stall_ms of -1 holds the answer until it is released or the connection goes. A count
        // of 2 covers the abandoned request and the released one below.
        QCOMPARE(
            m_standin.adminCall("POST", "/ports/primary/faults", {{"stall_ms", -1}, {"count", 2}}).status,
            200);
        // The last argument, 300, is what ends the request with OperationCanceledError while the
        // server is still holding it.
        const HttpResult first =
            m_standin.send("GET", m_standin.url(m_standin.primary, "/plans"), {}, {}, 300);
        QVERIFY(first.finished);
        QCOMPARE(first.status, 0);
        QCOMPARE(first.error, QNetworkReply::OperationCanceledError); // the transfer timeout
        // The abandoned answer is dropped once the connection is gone.
        QTRY_COMPARE(m_standin.adminCall("GET", "/state").json()["ports"]["primary"_L1]["held"].toInt(), 0);

        // A held answer is sent as soon as it is released.
        QNetworkAccessManager nam;
        // A raw QNetworkAccessManager request stays in flight while the admin calls below poll and
        // release it. A call returning a finished HttpResult could not do that.
        QNetworkRequest request(m_standin.url(m_standin.primary, "/plans"));
        request.setSslConfiguration(m_standin.trustedConfiguration());
        QNetworkReply* reply = nam.get(request);
        // The QTRY macro spins the event loop, which lets the request reach the server and be held
        // as the rule's second use.
        QTRY_COMPARE(m_standin.adminCall("GET", "/state").json()["ports"]["primary"_L1]["held"].toInt(), 1);
        QVERIFY(!reply->isFinished());
        // released counts the answers sent out, here the single held one.
        QCOMPARE(m_standin.adminCall("POST", "/ports/primary/release").json()["released"].toInt(), 1);
        QTRY_VERIFY(reply->isFinished());
        // 401 is the real answer for an unauthenticated /plans, so a released answer is the normal
        // response and not a fault status.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        // The caller owns a QNetworkReply returned by get.
        delete reply;
    }

    void stallThenGatewayTimeout() {
        // Stall plus status waits first and then sends the injected 504 in place of the real
        // answer.
        QCOMPARE(
            m_standin.adminCall("POST", "/ports/primary/faults", {{"stall_ms", 200}, {"status", 504}}).status,
            200);
        const HttpResult result = m_standin.call(m_standin.primary, "GET", "/plans");
        QCOMPARE(result.status, 504);
        QVERIFY(result.elapsedMs >= 180);
    }

    // Two requests get a cut-off body, and the third gets the whole JSON, because the rule's count
    // is 2.
    void malformedBodies() {
        const QString token = m_standin.demoToken();
        QCOMPARE(
            m_standin.adminCall("POST", "/ports/mirror/faults", {{"malformed", true}, {"count", 2}}).status,
            200);
        for (int i = 0; i < 2; ++i) {
            const HttpResult broken = m_standin.call(m_standin.mirror, "GET", "/me", {}, token);
            QCOMPARE(broken.status, 200); // the real status, with a cut-off body
            QVERIFY(!broken.body.isEmpty());
            QVERIFY(!broken.isJson());
        }
        const HttpResult whole = m_standin.call(m_standin.mirror, "GET", "/me", {}, token);
        QVERIFY(whole.isJson());
        QCOMPARE(whole.json()["email"].toString(), m_standin.demoEmail);
    }

    void expiredAccessTokenAndRefresh() {
        const auto [access, refresh] = m_standin.login(m_standin.demoEmail, m_standin.demoPassword);
        // The test expects exactly one token expired for this account, the session opened by login
        // above.
        QCOMPARE(m_standin.adminCall("POST", "/tokens/expire", {{"email", m_standin.demoEmail}})
                     .json()["expired"]
                     .toInt(),
                 1);
        const HttpResult expired = m_standin.call(m_standin.primary, "GET", "/me", {}, access);
        QCOMPARE(expired.status, 401);
        QCOMPARE(expired.code(), QString("token_expired"));

        // Refreshing on the mirror a session whose access token was used on primary shows that
        // both ports share session state.
        const HttpResult renewed =
            m_standin.call(m_standin.mirror, "POST", "/auth/refresh", {{"refresh_token", refresh}});
        QCOMPARE(renewed.status, 200);
        const QString newAccess = renewed.json()["access_token"].toString();
        const QString newRefresh = renewed.json()["refresh_token"].toString();
        // Both tokens must change, since the next step replays the old refresh token.
        QVERIFY(newAccess != access && newRefresh != refresh);
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, newAccess).status, 200);

        // Refresh tokens rotate: the used one is refused from now on.
        const HttpResult replayed =
            m_standin.call(m_standin.primary, "POST", "/auth/refresh", {{"refresh_token", refresh}});
        QCOMPARE(replayed.status, 401);
        QCOMPARE(replayed.code(), QString("invalid_refresh_token"));

        // calls is 2: the successful renewal plus the refused replay.
        const QJsonObject counted = m_standin.counters()["refresh"].toObject();
        QCOMPARE(counted["calls"].toInt(), 2);
        QCOMPARE(counted["succeeded"].toInt(), 1);
        QCOMPARE(counted["rejected"].toInt(), 1);
        // /counters/reset zeroes the refresh counters, as refreshCalls then shows.
        QCOMPARE(m_standin.adminCall("POST", "/counters/reset").status, 200);
        QCOMPARE(refreshCalls(), 0);
    }

    void shortTokenLifetime() {
        // A 1500 ms lifetime is set before the token is issued. QTRY_COMPARE_WITH_TIMEOUT then
        // retries /me for up to 6000 ms until the server reports token_expired.
        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"access_token_ttl_ms", 1500}}).status, 200);
        const QString token = m_standin.demoToken();
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, token).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(m_standin.call(m_standin.primary, "GET", "/me", {}, token).code(),
                                  QString("token_expired"), 6000);
    }

    void expiredRefreshToken() {
        const auto [access, refresh] = m_standin.login(m_standin.demoEmail, m_standin.demoPassword);
        // refresh true with access false expires refresh tokens while the access token keeps
        // working, as the next two checks show.
        QCOMPARE(m_standin.adminCall("POST", "/tokens/expire", {{"refresh", true}, {"access", false}}).status,
                 200);
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, access).status, 200);
        QCOMPARE(
            m_standin.call(m_standin.primary, "POST", "/auth/refresh", {{"refresh_token", refresh}}).status,
            401);
    }

    // Logout revokes both tokens of its own session only, and revocation is reported as
    // token_revoked, distinct from token_expired.
    void logoutEndsTheSession() {
        const auto [access, refresh] = m_standin.login(m_standin.demoEmail, m_standin.demoPassword);
        const QString other = m_standin.demoToken(); // a second, independent session
        QCOMPARE(
            m_standin.call(m_standin.primary, "POST", "/auth/logout", {{"refresh_token", refresh}}, access)
                .status,
            200);
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, access).code(),
                 QString("token_revoked"));
        QCOMPARE(
            m_standin.call(m_standin.primary, "POST", "/auth/refresh", {{"refresh_token", refresh}}).status,
            401);
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/me", {}, other).status, 200);
    }

    void journalRecordsHeaders() {
        const QString token = m_standin.demoToken();
        // Resetting counters after demoToken keeps its requests out of the path counts checked at
        // the end.
        QCOMPARE(m_standin.adminCall("POST", "/counters/reset").status, 200);
        const QByteArray requestId = "6f1c2a1e-8d0b-4c43-9a55-1f4f3c2d9e10";
        // send sets raw headers, including a request id the server echoes back and a features
        // header the journal records.
        const HttpResult result =
            m_standin.send("GET", m_standin.url(m_standin.mirror, "/me"), {},
                           {{"X-Request-Id", requestId},
                            {"X-Halcyrene-Features", "hysteria-obfs,email-verification"},
                            {"Authorization", "Bearer " + token.toUtf8()}});
        QCOMPARE(result.status, 200);
        QCOMPARE(result.requestIdEcho, requestId);
        // With no body, the token used above becomes expired, as the second journal entry shows.
        QCOMPARE(m_standin.adminCall("POST", "/tokens/expire").status, 200);
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/plans", {}, token).status, 401);
        QCOMPARE(m_standin.send("GET", m_standin.url(m_standin.primary, "/plans")).status, 401);

        // limit=3 returns the three port requests above, oldest first. The admin call between them
        // is not among them, as the indexes show.
        const HttpResult journal = m_standin.adminCall("GET", "/requests?limit=3");
        // The journal records only whether authorization was valid, expired or absent, never the
        // token itself.
        QVERIFY(!journal.body.contains(token.toUtf8()));
        const QJsonArray entries = journal.json()["requests"].toArray();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0]["port"_L1].toString(), QString("mirror"));
        QCOMPARE(entries[0]["path"_L1].toString(), QString("/me"));
        QCOMPARE(entries[0]["request_id"_L1].toString(), QString::fromLatin1(requestId));
        QCOMPARE(entries[0]["features"_L1].toString(), QString("hysteria-obfs,email-verification"));
        QCOMPARE(entries[0]["authorization"_L1].toString(), QString("valid"));
        QCOMPARE(entries[1]["authorization"_L1].toString(), QString("expired"));
        QCOMPARE(entries[2]["authorization"_L1].toString(), QString("absent"));
        QCOMPARE(entries[2]["status"_L1].toInt(), 401);

        const QJsonObject counters = m_standin.counters();
        // Counters are kept per port under "METHOD path" keys. Primary's total of 2 shows that the
        // reset above cleared earlier traffic.
        QCOMPARE(counters["mirror"]["paths"_L1]["GET /me"].toInt(), 1);
        QCOMPARE(counters["primary"]["paths"_L1]["GET /plans"].toInt(), 2);
        QCOMPARE(counters["primary"]["total"_L1].toInt(), 2);
    }

    // polls is how many configuration fetches answer pending before one answers ready.
    void pendingPolls_data() {
        QTest::addColumn<int>("polls");
        QTest::newRow("ready at once") << 0;
        QTest::newRow("one pending") << 1;
        QTest::newRow("four pending") << 4;
    }

    void pendingPolls() {
        QFETCH(int, polls);
        // /settings echoes the stored value, which confirms the row's setting was taken.
        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"pending_polls", polls}})
                     .json()["pending_polls"]
                     .toInt(),
                 polls);
        const QString token = m_standin.demoToken();
        const QString device = m_standin.registerDevice(token);
        const QString grant =
            m_standin
                .call(m_standin.primary, "POST", "/access/grants",
                      {{"node_id", "node-nl-ams-1"}, {"device_id", device}, {"protocol", "vless"}}, token)
                .json()["id"]
                .toString();
        QVERIFY(!grant.isEmpty());
        // For polls 0 the loop is skipped and the very first fetch must already be ready.
        for (int i = 0; i < polls; ++i) {
            QCOMPARE(
                m_standin.call(m_standin.primary, "GET", "/access/grants/" + grant + "/config", {}, token)
                    .json()["config_status"]
                    .toString(),
                QString("pending_runtime_config"));
        }
        QCOMPARE(m_standin.call(m_standin.primary, "GET", "/access/grants/" + grant + "/config", {}, token)
                     .json()["config_status"]
                     .toString(),
                 QString("ready"));
    }

    // Rules are raw JSON posted to both ports. "{}" in a path stands for any grant id, so a config
    // rule matches whichever grant the test creates.
    void grantPathFaults_data() {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<bool>("onCreation"); // else on the configuration fetch
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code"); // "" for a gateway page
        // minMs is the lower bound on elapsed time for stall rows, 20 ms under the 300 ms stall.
        QTest::addColumn<int>("minMs");
        QTest::newRow("creation: gateway error")
            << QByteArray(R"({"status":503,"path":"/access/grants","method":"POST"})") << true << 503 << ""
            << 0;
        QTest::newRow("creation: refused by code")
            << QByteArray(
                   R"({"status":409,"code":"location_unavailable","path":"/access/grants","method":"POST"})")
            << true << 409 << "location_unavailable" << 0;
        // A stall with no status still yields the real 201, only later.
        QTest::newRow("creation: slow")
            << QByteArray(R"({"stall_ms":300,"path":"/access/grants","method":"POST"})") << true << 201 << ""
            << 280;
        QTest::newRow("config: server error for every grant")
            << QByteArray(R"({"status":500,"path":"/access/grants/{}/config"})") << false << 500 << "" << 0;
        QTest::newRow("config: code on a 4xx")
            << QByteArray(R"({"status":404,"code":"grant_not_found","path":"/access/grants/{}/config"})")
            << false << 404 << "grant_not_found" << 0;
        QTest::newRow("config: 5xx with a code")
            << QByteArray(R"({"status":502,"code":"node_unreachable","path":"/access/grants/{}/config"})")
            << false << 502 << "node_unreachable" << 0;
        QTest::newRow("config: slow") << QByteArray(R"({"stall_ms":300,"path":"/access/grants/{}/config"})")
                                      << false << 200 << "" << 280;
    }

    void grantPathFaults() {
        QFETCH(QByteArray, rule);
        QFETCH(bool, onCreation);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(int, minMs);
        const QString token = m_standin.demoToken();
        const QString device = m_standin.registerDevice(token);
        // The rule goes on both ports because creation runs on the mirror and the config fetch on
        // primary.
        QCOMPARE(m_standin.send("POST", m_standin.url(m_standin.admin, "/ports/both/faults"), rule).status,
                 200);

        // Only the targeted request meets the rule: a template never matches other paths.
        HttpResult result = m_standin.call(
            m_standin.mirror, "POST", "/access/grants",
            {{"node_id", "node-de-fra-1"}, {"device_id", device}, {"protocol", "vless"}}, token);
        // For config rows, creation must succeed, since a template path does not match POST
        // /access/grants.
        if (!onCreation) {
            QCOMPARE(result.status, 201);
            const QString grant = result.json()["id"].toString();
            result =
                m_standin.call(m_standin.primary, "GET", "/access/grants/" + grant + "/config", {}, token);
        }

        QCOMPARE(result.status, status);
        QVERIFY2(result.elapsedMs >= minMs, qPrintable(QString::number(result.elapsedMs)));
        if (!code.isEmpty()) QCOMPARE(result.code(), code);
        // Only 5xx rows without a code are expected to get an HTML gateway page.
        if (status >= 500 && code.isEmpty()) QVERIFY(result.contentType.startsWith("text/html"));
        // An injected status never reached the state.
        const int grants = m_standin.adminCall("GET", "/grants").json()["grants"].toArray().size();
        // Creation rows with an injected status leave 0 grants, while "creation: slow" gets a real
        // 201 and leaves 1. Config rows always leave the one grant created before the fault.
        QCOMPARE(grants, onCreation && status != 201 ? 0 : 1);
    }

    // Rows pair an admin path and body with the expected rejection: 422 for well-formed but
    // invalid input, 404 for unknown targets and 400 for unparsable JSON.
    void adminRejectsBadInput_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown setting") << "/settings" << QByteArray(R"({"pending_pols":2})") << 422;
        QTest::newRow("negative setting") << "/settings" << QByteArray(R"({"pending_polls":-1})") << 422;
        QTest::newRow("unknown fault key")
            << "/ports/primary/faults" << QByteArray(R"({"statsu":503})") << 422;
        QTest::newRow("odd status") << "/ports/primary/faults" << QByteArray(R"({"status":418})") << 422;
        QTest::newRow("fault without effect")
            << "/ports/primary/faults" << QByteArray(R"({"count":2})") << 422;
        QTest::newRow("bad stall") << "/ports/primary/faults" << QByteArray(R"({"stall_ms":-5})") << 422;
        QTest::newRow("unknown port") << "/ports/third/faults" << QByteArray(R"({"status":503})") << 404;
        QTest::newRow("broken JSON") << "/ports/primary/faults" << QByteArray(R"({"status":)") << 400;
        QTest::newRow("unknown operation") << "/nothing" << QByteArray("{}") << 404;
        QTest::newRow("code without status")
            << "/ports/primary/faults" << QByteArray(R"({"code":"grant_not_found","stall_ms":5})") << 422;
        QTest::newRow("unknown ready shape")
            << "/settings" << QByteArray(R"({"ready_shape":"vless"})") << 422;
        QTest::newRow("location without id") << "/locations" << QByteArray(R"({"city":"Rome"})") << 422;
        QTest::newRow("location port out of range")
            << "/locations" << QByteArray(R"({"id":"node-de-fra-1","link_port":70000})") << 422;
        QTest::newRow("connection test not an object")
            << "/locations" << QByteArray(R"({"id":"node-de-fra-1","connection_test":"tls"})") << 422;
        QTest::newRow("unknown personal answer")
            << "/personal-access" << QByteArray(R"({"answer":"maybe"})") << 422;
        QTest::newRow("links not an array")
            << "/personal-access" << QByteArray(R"({"links":"a single link"})") << 422;
        QTest::newRow("personal access of nobody")
            << "/personal-access" << QByteArray(R"({"email":"nobody@example.org"})") << 404;
        QTest::newRow("negative next count") << "/grants/next" << QByteArray(R"({"count":-1})") << 422;
        QTest::newRow("unknown grant") << "/grants/grant_0" << QByteArray(R"({"pending_polls":1})") << 404;
        QTest::newRow("unknown share state") << "/share-codes" << QByteArray(R"({"state":"stale"})") << 422;
    }

    void adminRejectsBadInput() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QCOMPARE(m_standin.send("POST", m_standin.url(m_standin.admin, path), body).status, status);
        // No rejected request may leave a fault rule behind on primary.
        QCOMPARE(
            m_standin.adminCall("GET", "/state").json()["ports"]["primary"_L1]["faults"].toArray().size(), 0);
    }

    // Changes accounts, faults, refusal, settings, locations and the next-grant shape, then checks
    // that /reset undoes every one of them.
    void resetRestoresTheStart() {
        QCOMPARE(m_standin
                     .adminCall("POST", "/accounts",
                                {{"email", "temp@example.org"}, {"password", "temp-password"}})
                     .status,
                 201);
        QCOMPARE(
            m_standin.adminCall("POST", "/ports/primary/faults", {{"status", 503}, {"count", -1}}).status,
            200);
        QCOMPARE(m_standin.adminCall("POST", "/ports/mirror/refuse").status, 200);
        QCOMPARE(m_standin.adminCall("POST", "/settings", {{"pending_polls", 9}}).status, 200);
        QCOMPARE(m_standin.adminCall("DELETE", "/locations").status, 200);
        QCOMPARE(m_standin.adminCall("POST", "/grants/next", {{"ready_shape", "neither"}}).status, 200);

        QCOMPARE(m_standin.adminCall("POST", "/reset").status, 200);
        // Seven locations are back even though all were deleted above.
        QCOMPARE(m_standin.adminCall("GET", "/locations").json()["locations"].toArray().size(), 7);
        QCOMPARE(m_standin.adminCall("GET", "/grants").json()["next"]["count"_L1].toInt(), 0);
        QCOMPARE(m_standin.adminCall("GET", "/accounts?email=temp@example.org").status, 404);
        QCOMPARE(m_standin.adminCall("GET", "/settings").json()["pending_polls"].toInt(), 1);
        const QJsonObject ports = m_standin.adminCall("GET", "/state").json()["ports"].toObject();
        QCOMPARE(ports["primary"]["faults"_L1].toArray().size(), 0);
        QCOMPARE(ports["mirror"]["listening"_L1].toBool(), true);
        QVERIFY(!m_standin.demoToken().isEmpty());
        // Logging in on the mirror shows that the refused mirror is listening again after reset.
        QVERIFY(
            !m_standin.login(m_standin.demoEmail, m_standin.demoPassword, m_standin.mirror).first.isEmpty());
    }
};

// No GUI is needed, but the event loop that QTRY macros and network replies depend on still runs.
QTEST_GUILESS_MAIN(TestCoreStandinFaults)
#include "tst_core_standin_faults.moc"
