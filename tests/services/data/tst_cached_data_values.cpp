// ctest-label: integration
#include "data_values_fixture.h"
#include "services/data/data_variants.h"

#include <QJsonArray>
#include <QTest>

using namespace std::chrono_literals;
using standin_test::CoreStandin;

namespace {

const QString kAccess = QString(SecureKeys::accessToken);
const QString kRefresh = QString(SecureKeys::refreshToken);

// Every cache key a signed-in account fills.
const QList<PrefKey<QString>> kCacheKeys{PrefKeys::cacheUser,         PrefKeys::cacheLocations,
                                         PrefKeys::cacheSubscription, PrefKeys::cacheDevices,
                                         PrefKeys::cachePlans,        PrefKeys::cacheUsage};

} // namespace

// The subscription, devices, plans, usage, profile and sharing values and the
// can-connect value against the Core stand-in: fresh while it answers, from the
// saved copy once it is stopped; the query gate; shared fetches; sign-out.
class TestCachedDataValues : public QObject {
    Q_OBJECT

    DataTestBench bench;
    CoreStandin& standin = bench.standin;
    std::unique_ptr<FakeSecretBackend::Shared>& secrets = bench.secrets;
    DataRun::Settings& settings = bench.settings;
    std::unique_ptr<DataRun>& run = bench.run;

    void restart() { bench.restart(); }
    void signIn() { bench.signIn(); }
    int requestsTo(const QString& route) { return bench.requestsTo(route); }
    int totalRequests() { return bench.totalRequests(); }
    void refuseCore() { bench.refuseCore(); }
    void resumeCore() { bench.resumeCore(); }
    static void settle(AsyncValueBase& observed) { DataTestBench::settle(observed); }

    // The named value, observed, and its answer in the form screens read.
    AsyncValueBase& value(const QString& name) {
        if (name == "subscription") return run->subscription;
        if (name == "devices") return run->devices;
        if (name == "plans") return run->plans;
        if (name == "usage") return run->usage;
        if (name == "profile") return run->profile;
        return run->sharing;
    }
    QVariant shown(const QString& name) {
        if (name == "subscription") return DataVariants::of(*run->subscription.value());
        if (name == "devices") return DataVariants::of(*run->devices.value());
        if (name == "plans") return DataVariants::of(*run->plans.value());
        if (name == "usage") return DataVariants::of(*run->usage.value());
        if (name == "profile") return DataVariants::of(*run->profile.value());
        return DataVariants::of(*run->sharing.value());
    }

private slots:
    void initTestCase() { QVERIFY(bench.start()); }
    void cleanupTestCase() { bench.stop(); }
    void init() { bench.prepare(); }
    void cleanup() { bench.finish(); }

    // Each value fresh while Core answers, then, after a restart with Core stopped,
    // the same answer from the saved copy with the cached-data flag raised.
    void onlineThenOffline_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("subscription")
            << "subscription" << PrefKeys::cacheSubscription.key() << "plan_plus_month";
        QTest::newRow("devices") << "devices" << PrefKeys::cacheDevices.key() << "Demo laptop";
        QTest::newRow("plans") << "plans" << PrefKeys::cachePlans.key() << "plan_basic_month";
        QTest::newRow("usage") << "usage" << PrefKeys::cacheUsage.key() << "bytes_down";
        QTest::newRow("profile") << "profile" << PrefKeys::cacheUser.key() << "demo@halcyrene.test";
    }
    void onlineThenOffline() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        signIn();
        settle(value(name));
        QVERIFY(value(name).hasValue());
        const QVariant online = shown(name);
        QVERIFY2(QJsonDocument::fromVariant(online).toJson().contains(expected.toUtf8()), qPrintable(name));
        QVERIFY(PrefsStore::getString(key).value_or(QString()).contains(expected));
        QVERIFY(!run->cachedData.value());

        refuseCore();
        restart();
        hc::waitFor(run->session.bootstrapSession());
        if (name == "subscription") {
            // The saved record is shown before the fetch has even been tried.
            value(name).ensure();
            QVERIFY(value(name).hasValue());
        }
        settle(value(name));
        // The subscription's fetch fails after its saved copy is shown: wait for the mark.
        QTRY_VERIFY(run->cachedData.value());
        QVERIFY(!value(name).hasError());
        QCOMPARE(shown(name), online);
        resumeCore();
    }

    // Core stopped and nothing saved: the value fails; sharing has no saved copy and
    // reads as nothing shared.
    void offlineWithoutSavedCopy_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"subscription", "devices", "plans", "usage", "profile"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void offlineWithoutSavedCopy() {
        QFETCH(QString, name);
        signIn();
        refuseCore();
        settle(value(name));
        QVERIFY(value(name).hasError());
        QVERIFY(!value(name).hasValue());
        QVERIFY(!run->cachedData.value());
        resumeCore();
    }

    void sharingIsNeverSaved() {
        signIn();
        QList<SharingOverview> synced;
        run->sharing.setSync([&synced](const SharingOverview& overview) { synced << overview; });
        settle(run->sharing);
        QVERIFY(run->sharing.value().value().has_value());
        QCOMPARE(synced.size(), 1);

        refuseCore();
        run->sharing.refresh();
        settle(run->sharing);
        QVERIFY(run->sharing.hasValue() && !run->sharing.value()->has_value());
        QVERIFY(!run->sharing.hasError());
        QCOMPARE(synced.size(), 1);
        QVERIFY(!run->cachedData.value());
        resumeCore();
    }

    // Not signed in (or a guest): fixed empty answers, no request at all.
    void noAccountNoRequests_data() {
        QTest::addColumn<bool>("guest");
        QTest::newRow("signed out") << false;
        QTest::newRow("guest") << true;
    }
    void noAccountNoRequests() {
        QFETCH(bool, guest);
        if (guest)
            hc::waitFor(run->session.continueAsGuest());
        else
            hc::waitFor(run->session.bootstrapSession());
        standin.adminCall("POST", "/counters/reset");
        for (AsyncValueBase* observed :
             QList<AsyncValueBase*>{&run->subscription, &run->devices, &run->plans, &run->usage,
                                    &run->profile, &run->sharing, &run->locations})
            settle(*observed);
        QCOMPARE(*run->subscription.value(), CoreGateway::noSubscription());
        QVERIFY(run->devices.value()->isEmpty() && run->plans.value()->isEmpty());
        QVERIFY(run->locations.value()->isEmpty());
        QVERIFY(!run->usage.value()->has_value() && !run->profile.value()->has_value());
        QVERIFY(!run->canConnect().value());
        QCOMPARE(totalRequests(), 0);
    }

    void noSubscriptionCannotConnect() {
        QCOMPARE(standin
                     .adminCall("POST", "/accounts",
                                {{"email", standin.demoEmail}, {"subscription", QJsonValue::Null}})
                     .status,
                 200);
        signIn();
        settle(run->subscription);
        QCOMPARE(*run->subscription.value(), CoreGateway::noSubscription());
        QVERIFY(!run->canConnect().value());
    }

    // Status case is ignored; a period end in the past stops connecting; loading and
    // failure never allow it.
    void canConnect_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("endInDays");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("TRIALING, ends tomorrow") << "TRIALING" << 1 << true;
        QTest::newRow("active, ended yesterday") << "active" << -1 << false;
        QTest::newRow("past_due") << "past_due" << 5 << false;
        QTest::newRow("canceled") << "canceled" << 5 << false;
        QTest::newRow("nothing saved, Core stopped") << "" << 0 << false;
    }
    void canConnect() {
        QFETCH(QString, status);
        QFETCH(int, endInDays);
        signIn();
        refuseCore();
        if (!status.isEmpty()) {
            const QString end = run->now.addDays(endInDays).toString(Qt::ISODate);
            hc::waitFor(PrefsStore::set(
                PrefKeys::cacheSubscription,
                QString("{\"status\":\"%1\",\"current_period_end\":\"%2\"}").arg(status, end)));
        }
        CanConnectValue& canConnect = run->canConnect();
        QVERIFY(!canConnect.value() || !status.isEmpty());
        settle(run->subscription);
        QTEST(canConnect.value(), "allowed");
        resumeCore();
    }

    // Whether Core may be asked follows the session alone; going offline and back
    // recomputes every value (which then still asks Core).
    void queryGateFollowsSessionAndObservesOffline() {
        signIn();
        settle(run->devices);
        standin.adminCall("POST", "/counters/reset");

        run->setOffline(true);
        QTRY_VERIFY(run->offline.offline());
        QVERIFY(run->gate.canQueryCore());
        settle(run->devices);
        QTRY_COMPARE(requestsTo("GET /me/devices"), 1);
        QVERIFY(!run->devices.value()->isEmpty());

        run->setOffline(false);
        QTRY_VERIFY(!run->offline.offline());
        settle(run->devices);
        QTRY_COMPARE(requestsTo("GET /me/devices"), 2);

        hc::waitFor(run->session.forceLogout());
        QVERIFY(!run->gate.canQueryCore());
        settle(run->devices);
        QVERIFY(run->devices.value()->isEmpty());
        QCOMPARE(requestsTo("GET /me/devices"), 2);
    }

    // Recomputations join the fetch in flight; only a refresh sends a new one.
    void fetchesInFlightAreShared() {
        signIn();
        standin.adminCall("POST", "/ports/both/faults",
                          {{"stall_ms", 300}, {"path", "/plans"}, {"count", -1}});
        standin.adminCall("POST", "/counters/reset");
        run->plans.ensure();
        run->plans.invalidate();
        run->plans.invalidate();
        settle(run->plans);
        QCOMPARE(requestsTo("GET /plans"), 1);
        QCOMPARE(run->plans.value()->size(), 4);

        run->plans.invalidate();
        run->plans.refresh();
        settle(run->plans);
        QCOMPARE(requestsTo("GET /plans"), 3);
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    // An answer that arrives after its computation was overtaken (here by a
    // sign-out) is neither saved nor shown, and does not touch the flag.
    void overtakenFetchWritesNothing() {
        signIn();
        run->cachedData.set(true);
        standin.adminCall("POST", "/ports/both/faults", {{"stall_ms", 300}, {"path", "/me/devices"}});
        run->devices.ensure();
        QTest::qWait(50);
        hc::waitFor(run->session.forceLogout());
        QTest::qWait(500);
        QVERIFY(!PrefsStore::get(PrefKeys::cacheDevices));
        QVERIFY(run->devices.value()->isEmpty());
        QVERIFY(run->cachedData.value());
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    // A sign-out closes the gate before it clears the stores (here held up by the
    // keyring), so no fetch of the account can save into them meanwhile.
    void signOutClosesTheGateFirst() {
        signIn();
        settle(run->devices);
        secrets->stall = true;
        QCoro::Task<> signingOut = run->session.forceLogout();
        QVERIFY(!run->gate.canQueryCore());
        QCOMPARE(run->session.phase(), SessionPhase::authenticated);
        settle(run->devices);
        QVERIFY(run->devices.value()->isEmpty());
        secrets->stall = false;
        secrets->release();
        hc::waitFor(std::move(signingOut));
        QVERIFY(!PrefsStore::get(PrefKeys::cacheDevices));
        QCOMPARE(run->session.phase(), SessionPhase::unauthenticated);
    }

    // Usage and sharing refresh on the interval only while connected; connecting and
    // disconnecting recompute them.
    void connectedRefresh() {
        settings.durations.connectedRefresh = 100ms;
        signIn();
        settle(run->usage);
        standin.adminCall("POST", "/counters/reset");
        QTest::qWait(350);
        QCOMPARE(requestsTo("GET /me/usage"), 0);

        run->connected.set(true);
        QTest::qWait(350);
        QVERIFY2(requestsTo("GET /me/usage") >= 3, qPrintable(QString::number(requestsTo("GET /me/usage"))));

        run->connected.set(false);
        settle(run->usage);
        const int afterDisconnect = requestsTo("GET /me/usage");
        QTest::qWait(350);
        QCOMPARE(requestsTo("GET /me/usage"), afterDisconnect);
    }

    // Signing out removes every saved answer and the personal access copy; the
    // next account sees nothing of the previous one, even with Core stopped.
    void signOutLeavesNothingOfTheAccount() {
        signIn();
        for (AsyncValueBase* observed : QList<AsyncValueBase*>{&run->subscription, &run->devices, &run->plans,
                                                               &run->usage, &run->profile, &run->locations})
            settle(*observed);
        for (const auto& key : kCacheKeys)
            QVERIFY2(PrefsStore::get(key), key.name);
        QVERIFY(secrets->values.contains(QString(SecureKeys::personalAccess)));

        hc::waitFor(run->session.logout());
        for (const auto& key : kCacheKeys)
            QVERIFY2(!PrefsStore::get(key), key.name);
        QVERIFY(!secrets->values.contains(QString(SecureKeys::personalAccess)));
        settle(run->locations);
        QVERIFY(run->locations.value()->isEmpty());
        QVERIFY(run->devices.value()->isEmpty());

        QCOMPARE(standin
                     .adminCall("POST", "/accounts",
                                {{"email", "second@halcyrene.test"}, {"password", "second-password"}})
                     .status,
                 201);
        const auto second = standin.login("second@halcyrene.test", "second-password");
        secrets->values.insert(kAccess, second.first);
        secrets->values.insert(kRefresh, second.second);
        refuseCore();
        restart();
        hc::waitFor(run->session.bootstrapSession());
        for (AsyncValueBase* observed :
             QList<AsyncValueBase*>{&run->subscription, &run->devices, &run->plans, &run->locations})
            settle(*observed);
        QVERIFY(run->subscription.hasError() && run->devices.hasError() && run->plans.hasError());
        // Nothing saved for this account: the subscription's failure is the list's.
        QVERIFY(run->locations.hasError());
        QVERIFY(!run->cachedData.value());
        resumeCore();
    }
};

QTEST_GUILESS_MAIN(TestCachedDataValues)
#include "tst_cached_data_values.moc"
