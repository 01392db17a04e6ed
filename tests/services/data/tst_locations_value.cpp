// ctest-label: integration
#include "data_values_fixture.h"
#include "services/data/location_listing.h"
#include "services/probing/connection_test_service.h"
#include "services/probing/location_prober.h"
#include "services/probing/tcp_probe_connector.h"
#include "services/tunnel/tunnel_up_flag.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

const QString kSavedAccess = QString(SecureKeys::personalAccess);
const QString kVless =
    QStringLiteral("vless://0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11@127.0.0.1:24431?encryption=none&"
                   "security=tls&sni=cdn.example.net&type=tcp#%F0%9F%87%A9%F0%9F%87%AA%20Germany%2C%"
                   "20Frankfurt");
// What the stand-in lists, REALITY (Istanbul) left out.
const QStringList kCoreIds{"node-de-fra-1", "node-de-ber-1", "node-nl-ams-1",
                           "node-us-nyc-1", "node-jp-tyo-1", "node-fi-hel-1"};

QStringList ids(const QList<LocationItem>& locations) {
    QStringList out;
    for (const LocationItem& location : locations)
        out << (location.isCustom ? QStringLiteral("personal:") + location.city : location.id);
    return out;
}

} // namespace

// The locations value against the Core stand-in: the fast path and its window, the
// background revalidation, the REALITY filter, personal locations and the saved
// copies while Core is away.
class TestLocationsValue : public QObject {
    Q_OBJECT

    DataTestBench bench;

    DataRun& run() { return *bench.run; }

    void saveSubscription(const QString& status, int endInDays) {
        const QString end = run().now.addDays(endInDays).toString(Qt::ISODate);
        hc::waitFor(
            PrefsStore::set(PrefKeys::cacheSubscription,
                            QString("{\"status\":\"%1\",\"current_period_end\":\"%2\"}").arg(status, end)));
    }
    // Signed in, with an active subscription and own links, once the first fetch is in.
    void firstFetchDone() {
        bench.signIn();
        saveSubscription("active", 10);
        savePersonal();
        bench.standin.adminCall("POST", "/counters/reset");
        run().locations.ensure();
        waitForFetches(1);
    }
    void saveCoreList() {
        hc::waitFor(PrefsStore::set(
            PrefKeys::cacheLocations,
            QStringLiteral("[{\"id\":\"saved-node\",\"node_code\":\"saved\",\"online\":true}]")));
    }
    void savePersonal() {
        bench.secrets->values.insert(kSavedAccess, QString("{\"links\":[\"%1\"]}").arg(kVless));
    }
    void setPersonalLinks(const QJsonValue& links) {
        QCOMPARE(bench.standin.adminCall("POST", "/personal-access", {{"links", links}}).status, 200);
    }
    void changeLocation(const QJsonObject& change) {
        QCOMPARE(bench.standin.adminCall("POST", "/locations", change).status, 200);
    }
    QList<LocationItem> shown() { return *run().locations.value(); }

    // Observes the value and gives its first answer.
    QList<LocationItem> firstAnswer() {
        LocationsValue& locations = run().locations;
        std::optional<QList<LocationItem>> first;
        QObject receiver;
        connect(&locations, &AsyncValueBase::changed, &receiver, [&] {
            if (!first && locations.value()) first = *locations.value();
        });
        locations.ensure();
        [&] { QTRY_VERIFY(first.has_value()); }();
        return first.value_or(QList<LocationItem>());
    }

    // The background revalidations (and fetches) made so far have ended.
    void waitForFetches(int expected) {
        QTRY_COMPARE(bench.requestsTo("GET /locations"), expected);
        DataTestBench::settle(run().locations);
    }

private slots:
    void initTestCase() { QVERIFY(bench.start()); }
    void cleanupTestCase() { bench.stop(); }
    void init() { bench.prepare(); }
    void cleanup() { bench.finish(); }

    // The fast path needs both a saved subscription that allows connecting and saved
    // personal locations; then the saved lists answer at once, else Core's.
    void fastPathNeedsBoth_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("endInDays");
        QTest::addColumn<bool>("personalSaved");
        QTest::addColumn<bool>("fast");
        QTest::newRow("active, personal saved") << "active" << 10 << true << true;
        QTest::newRow("TRIALING, personal saved") << "TRIALING" << 1 << true << true;
        QTest::newRow("no saved subscription") << "" << 0 << true << false;
        QTest::newRow("saved subscription ended") << "active" << -1 << true << false;
        QTest::newRow("saved subscription canceled") << "canceled" << 10 << true << false;
        QTest::newRow("no personal saved") << "active" << 10 << false << false;
    }
    void fastPathNeedsBoth() {
        QFETCH(QString, status);
        QFETCH(int, endInDays);
        QFETCH(bool, personalSaved);
        QFETCH(bool, fast);
        bench.signIn();
        if (!status.isEmpty()) saveSubscription(status, endInDays);
        saveCoreList();
        if (personalSaved) savePersonal();
        bench.standin.adminCall("POST", "/counters/reset");

        const QList<LocationItem> first = firstAnswer();
        if (fast) {
            QCOMPARE(ids(first), (QStringList{"saved-node", "personal:Frankfurt"}));
            // The background revalidation finds Core's list different and shows it.
            waitForFetches(1);
            QCOMPARE(ids(shown()).mid(0, kCoreIds.size()), kCoreIds);
        } else {
            QCOMPARE(ids(first).mid(0, kCoreIds.size()), kCoreIds);
        }
        QVERIFY(!run().locations.hasError());
    }

    // On the fast path at most one background fetch per window, the window's end
    // included; a clock set back does not hold revalidation off.
    void revalidationWindow_data() {
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<int>("fetches");
        QTest::newRow("10 s later") << qint64(10000) << 1;
        QTest::newRow("exactly 30 s later") << qint64(30000) << 1;
        QTest::newRow("30.001 s later") << qint64(30001) << 2;
        QTest::newRow("clock set back") << qint64(-1) << 2;
    }
    void revalidationWindow() {
        QFETCH(qint64, laterMs);
        firstFetchDone();
        const QDateTime firstFetch = *run().locations.lastFetchAt();

        run().now = run().now.addMSecs(laterMs);
        run().locations.invalidate();
        DataTestBench::settle(run().locations);
        QFETCH(int, fetches);
        waitForFetches(fetches);
        QTest::qWait(100);
        QCOMPARE(bench.requestsTo("GET /locations"), fetches);
        QCOMPARE(*run().locations.lastFetchAt(), fetches == 1 ? firstFetch : run().now);
    }

    // A refresh fetches even within the window, and answers with what it fetched: the user
    // asked for fresh data.
    void refreshBypassesTheWindow() {
        firstFetchDone();
        run().now = run().now.addMSecs(10000);
        run().locations.refresh();
        DataTestBench::settle(run().locations);
        waitForFetches(2);
        QCOMPARE(*run().locations.lastFetchAt(), run().now);
    }

    // The revalidation compares whole records: a changed online flag or probe
    // description is shown, and nothing recomputes when nothing changed.
    void revalidationSeesEveryField_data() {
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<bool>("recomputed");
        QTest::newRow("nothing changed") << QJsonObject() << false;
        QTest::newRow("online flag") << QJsonObject{{"id", "node-de-fra-1"}, {"online", false}} << true;
        QTest::newRow("probe port") << QJsonObject{{"id", "node-de-fra-1"},
                                                   {"connection_test", QJsonObject{{"port", 9}}}}
                                    << true;
        QTest::newRow("probe security")
            << QJsonObject{{"id", "node-de-fra-1"}, {"connection_test", QJsonObject{{"security", "none"}}}}
            << true;
    }
    void revalidationSeesEveryField() {
        QFETCH(QJsonObject, change);
        QFETCH(bool, recomputed);
        bench.signIn();
        // The first computation fetches and saves the subscription, the list and the personal access.
        DataTestBench::settle(run().locations);
        QVERIFY(bench.secrets->values.contains(kSavedAccess));
        const QList<LocationItem> before = shown();
        if (!change.isEmpty()) changeLocation(change);
        bench.standin.adminCall("POST", "/counters/reset");

        run().now = run().now.addSecs(31);
        const quint64 generation = run().locations.generation();
        run().locations.invalidate();
        // The revalidation ends with the personal access, its last request.
        QTRY_COMPARE(bench.requestsTo("POST /me/access"), 1);
        if (recomputed) {
            QTRY_COMPARE(run().locations.generation() - generation, 2u);
        } else {
            QTest::qWait(200);
            QCOMPARE(run().locations.generation() - generation, 1u);
        }
        DataTestBench::settle(run().locations);
        QCOMPARE(bench.requestsTo("GET /locations"), 1);
        QCOMPARE(shown() != before, recomputed);
        if (change.contains("online")) QVERIFY(!shown().first().online);
    }

    // Every REALITY node is left out of the value and its saved copy, whatever the case.
    void realityIsLeftOut() {
        changeLocation({{"id", "node-de-ber-1"}, {"connection_test", QJsonObject{{"security", "REALITY"}}}});
        bench.signIn();
        DataTestBench::settle(run().locations);
        QStringList expected = kCoreIds;
        expected.removeOne("node-de-ber-1");
        QCOMPARE(ids(shown()).mid(0, expected.size()), expected);
        const QString saved = PrefsStore::get(PrefKeys::cacheLocations).value_or(QString());
        QVERIFY(saved.contains("node-de-fra-1"));
        QVERIFY(!saved.contains("node-de-ber-1") && !saved.contains("node-tr-ist-1"));
    }

    // Personal locations follow Core's, only while the subscription allows
    // connecting; otherwise their saved copy is forgotten.
    void personalLocationsFollowTheSubscription_data() {
        QTest::addColumn<bool>("subscribed");
        QTest::newRow("active subscription") << true;
        QTest::newRow("no subscription") << false;
    }
    void personalLocationsFollowTheSubscription() {
        QFETCH(bool, subscribed);
        if (!subscribed)
            QCOMPARE(bench.standin
                         .adminCall("POST", "/accounts",
                                    {{"email", bench.standin.demoEmail}, {"subscription", QJsonValue::Null}})
                         .status,
                     200);
        setPersonalLinks(QJsonArray{kVless, "not a link", kVless});
        bench.signIn();
        savePersonal();
        DataTestBench::settle(run().locations);
        QStringList expected = kCoreIds;
        if (subscribed)
            expected << "personal:Frankfurt"
                     << "personal:Frankfurt";
        QCOMPARE(ids(shown()), expected);
        QCOMPARE(bench.secrets->values.contains(kSavedAccess), subscribed);
    }

    // Core stopped after a good run: the saved lists, personal ones included.
    // Without saved personal access the saved Core list still shows: personal
    // access that cannot be had hides nothing else.
    void coreAwayShowsTheSavedLists_data() {
        QTest::addColumn<bool>("personalSaved");
        QTest::newRow("personal access saved") << true;
        QTest::newRow("no personal access saved") << false;
    }
    void coreAwayShowsTheSavedLists() {
        QFETCH(bool, personalSaved);
        bench.signIn();
        DataTestBench::settle(run().locations);
        const QList<LocationItem> online = shown();
        QCOMPARE(ids(online).mid(0, kCoreIds.size()), kCoreIds);
        if (!personalSaved) bench.secrets->values.remove(kSavedAccess);

        bench.refuseCore();
        bench.restart();
        hc::waitFor(run().session.bootstrapSession());
        DataTestBench::settle(run().locations);
        QVERIFY(!run().locations.hasError());
        if (personalSaved) {
            QCOMPARE(shown(), online);
        } else {
            QCOMPARE(ids(shown()), kCoreIds);
            QTRY_VERIFY(run().cachedData.value());
            QVERIFY(AppLogger::lines().join('\n').contains("Personal access unavailable and none saved: "));
        }
        bench.resumeCore();
    }

    // Recomputations join the fetches in flight instead of sending their own.
    void fetchesInFlightAreShared() {
        bench.signIn();
        bench.standin.adminCall("POST", "/ports/both/faults",
                                {{"stall_ms", 300}, {"path", "/locations"}, {"count", -1}});
        bench.standin.adminCall("POST", "/counters/reset");
        run().locations.ensure();
        run().locations.invalidate();
        run().locations.invalidate();
        DataTestBench::settle(run().locations);
        QCOMPARE(bench.requestsTo("GET /locations"), 1);
        QCOMPARE(bench.requestsTo("POST /me/access"), 1);
        bench.standin.adminCall("DELETE", "/ports/both/faults");
    }

    // The listing probes the stand-in's nodes for real: online ones name a listening
    // port, offline ones port 1; the personal links name ports nothing listens on.
    // With the tunnel up the figures are the ones from before it, marked so.
    void listingWithConnectTimes() {
        bench.signIn();
        TcpProbeConnector connector;
        TunnelUpFlag tunnelUp;
        ConnectionTestService service(connector, tunnelUp);
        LocationProber prober(service, LocationProber::kConcurrency, 3000ms);

        const QList<LocationListingRow> fresh = hc::waitFor(listLocations(run().locations, prober));
        tunnelUp.set(true);
        const QList<LocationListingRow> later = hc::waitFor(listLocations(run().locations, prober));
        QCOMPARE(later.size(), fresh.size());
        QVERIFY(fresh.size() > kCoreIds.size());
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            const LocationListingRow& row = fresh[i];
            const bool answers = !row.personal && row.online;
            QCOMPARE(row.latencyMs.has_value(), answers);
            QCOMPARE(row.latencySource, ProbeSource::fresh);
            QCOMPARE(later[i].latencyMs, row.latencyMs);
            QCOMPARE(later[i].latencySource, ProbeSource::beforeConnection);
        }
        QCOMPARE(fresh.first().id, QStringLiteral("node-de-fra-1"));
        QCOMPARE(fresh.first().name, QStringLiteral("Frankfurt"));
        QVERIFY(fresh.last().personal);
    }

    // A sign-out while the personal access is being fetched: its answer is neither
    // saved nor shown, and nothing of the list is saved either.
    void signOutDuringTheFetchSavesNothing() {
        bench.signIn();
        bench.standin.adminCall("POST", "/ports/both/faults", {{"stall_ms", 400}, {"path", "/me/access"}});
        bench.standin.adminCall("POST", "/counters/reset");
        run().locations.ensure();
        QTRY_COMPARE(bench.requestsTo("POST /me/access"), 1);
        hc::waitFor(run().session.forceLogout());
        QVERIFY(!PrefsStore::get(PrefKeys::cacheLocations));
        QTest::qWait(600);
        QVERIFY(!bench.secrets->values.contains(kSavedAccess));
        QVERIFY(!PrefsStore::get(PrefKeys::cacheLocations));
        DataTestBench::settle(run().locations);
        QVERIFY(shown().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLocationsValue)
#include "tst_locations_value.moc"
