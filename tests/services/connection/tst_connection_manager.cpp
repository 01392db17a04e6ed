// ctest-label: unit
#include "connection_fakes.h"

#include "core/async/detach.h"
#include "core/async/observable_flag.h"
#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "services/connection/connection_manager.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <memory>

using namespace connection_test;
using namespace std::chrono_literals;

namespace {

// A fixed clock for services.now, so connectedAt can be compared exactly: autoMode and
// adapterStates expect std::optional(kNow) after a connect.
const QDateTime kNow = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5));

// Short durations: the quick poll 20 ms apart, the background poll 30 ms apart and
// its deadline 300 ms.
ConnectionManager::Durations shortDurations() {
    // Starts from the default Durations and shortens four of them; revokeLimit keeps its default
    // unless a test sets it, as shutdown does with 100 ms. The 50 ms profileWriteLimit is what
    // lets slowProfileWriteDoesNotHoldTheConnect finish against a write that sleeps 10 s.
    ConnectionManager::Durations durations;
    durations.quickPollInterval = 20ms;
    durations.pendingPollInterval = 30ms;
    durations.pendingDeadline = 300ms;
    durations.profileWriteLimit = 50ms;
    return durations;
}

// One manager over the fakes, the way the service graph builds it.
struct Bed {
    // The fakes and recorders the manager is wired to. manager is declared last, so it is
    // destroyed before the adapter, core and flags it holds references and pointers to.
    FakeAdapter adapter;
    FakeCore core;
    QList<LocationItem> locations;
    std::optional<QString> lastLocationId;
    // Each storeLastLocationId call appends here in order, so a repeated selection shows as a
    // repeated id: selectSameLocationWhileConnectedOnlyStoresIt expects {"node-a", "node-a"}.
    QStringList storedIds;
    QStringList profilesWritten; // "-" for a deletion
    // What the secure store holds (the grant record).
    std::optional<QString> storedProfile;
    // When set, writeProfile records the write and updates storedProfile first, then sleeps 10 s.
    // disconnectOvertakesEveryStep relies on that order: one entry in profilesWritten means the
    // connect is now stuck in the write.
    bool profileWriteHangs = false;
    // One entry per rank call, holding the ids it was given. autoMode expects exactly one call
    // carrying all four online locations.
    QList<QList<QString>> rankedLists;
    // Handed to the manager by pointer in build; tests read them to see whether the manager
    // reports a connection and a standing tunnel.
    ObservableFlag connectedFlag;
    ObservableFlag tunnelUpFlag;
    std::unique_ptr<ConnectionManager> manager;

    // The stored id becomes what readLastLocationId returns, so initialLocation can start the
    // manager with no id, with "auto" or with a node id.
    explicit Bed(std::optional<QString> stored = std::nullopt)
        : lastLocationId(std::move(stored)) {}

    // Must run before any helper below, since m(), status() and the others dereference manager.
    // Every lambda captures this, so a Bed must stay where it is once built. Services starts from
    // what the fake core supplies and overrides the parts the tests steer. core.manager gives the
    // fake a way back to the manager; deletedWhileConnecting clears it on purpose.
    ConnectionManager& build(ConnectionManager::Durations durations = shortDurations()) {
        ConnectionManager::Services services = core.services();
        services.locations = [this] { return locations; };
        // The fastest first is the list order here: the prober has its own tests.
        services.rank = [this](QList<LocationItem> list, qsizetype keep) { return rank(list, keep); };
        services.measure = [this] { return core.measure(&adapter); };
        services.writeProfile = [this](std::optional<QString> profile) { return writeProfile(profile); };
        services.readProfile = [this] { return readProfile(); };
        services.readLastLocationId = [this] { return lastLocationId; };
        services.storeLastLocationId = [this](QString id) { storedIds << id; };
        services.now = [] { return kNow; };
        services.connectedFlag = &connectedFlag;
        services.tunnelUpFlag = &tunnelUpFlag;
        manager = std::make_unique<ConnectionManager>(adapter, std::move(services), durations);
        core.manager = manager.get();
        return *manager;
    }

    // Records the ids it was given, then keeps the list order and cuts it to the first keep items.
    // QList::mid returns the whole list when keep is larger than its size.
    QCoro::Task<QList<LocationItem>> rank(QList<LocationItem> list, qsizetype keep) {
        QList<QString> ids;
        for (const LocationItem& item : list)
            ids << item.id;
        rankedLists << ids;
        co_return list.mid(0, keep);
    }
    // A nullopt profile is logged as "-", and storedProfile becomes nullopt too. That is how
    // switchWithoutSubscriptionTearsDown and shutdown see the grant record being deleted.
    QCoro::Task<> writeProfile(std::optional<QString> profile) {
        profilesWritten << profile.value_or(QStringLiteral("-"));
        storedProfile = profile;
        if (profileWriteHangs) co_await QCoro::sleepFor(10s);
    }
    // Returns whatever storedProfile holds. leftoverGrant seeds it before build to play a record
    // left by an earlier run.
    QCoro::Task<std::optional<QString>> readProfile() { co_return storedProfile; }

    ConnectionManager& m() { return *manager; }
    ConnectionStatus status() const { return manager->state().status; }
    // nullopt when the state carries no error, so a comparison against std::optional(kind) also
    // checks that an error exists.
    std::optional<AppErrorKind> errorKind() const {
        const auto& error = manager->state().error;
        return error ? std::optional(error->kind()) : std::nullopt;
    }
    // One node per profile the adapter was ever given, in order. This is the history of adapter
    // connects, not the current tunnel: autoMode's "all slow" row expects {"node-a", "node-b",
    // "node-c", "node-a"}.
    QStringList connectedNodes() const {
        QStringList nodes;
        for (const QString& profile : adapter.profiles)
            nodes << nodeOf(profile);
        return nodes;
    }
    // Both helpers detach the coroutine and return at once. Callers that use them wait with
    // QTRY_*, while tests that need the call finished use hc::waitFor.
    void select(const LocationItem& location) {
        hc::detach(manager->selectLocation(location, true), QStringLiteral("select"));
    }
    void connect(bool subscriptionActive = true) {
        hc::detach(manager->connect(subscriptionActive), QStringLiteral("connect"));
    }
};

// Three Core locations built without the second coreLocation argument; the auto tests treat them
// as online. Passing false, as other tests do, marks a location offline.
QList<LocationItem> threeLocations() {
    return {coreLocation("node-a"), coreLocation("node-b"), coreLocation("node-c")};
}

} // namespace

// Each private slot is a test; a slot named X_data supplies the rows for X, and init runs before
// every row.
class TestConnectionManager : public QObject {
    Q_OBJECT

private slots:
    // Clears the logger before each row, so counts such as exactly one "Connection failed: " line
    // cover only the current row.
    void init() { AppLogger::resetForTests(); }

    void initialLocation_data() {
        // An invalid QVariant stands for no stored id at all, which must behave like an explicit
        // "auto".
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("isAuto");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("auto") << QVariant("auto") << true;
        QTest::newRow("a node") << QVariant("node-b") << false;
    }
    void initialLocation() {
        QFETCH(QVariant, stored);
        QFETCH(bool, isAuto);
        // Turns the row's QVariant into the optional id the Bed passes on as the last location.
        Bed bed(stored.isValid() ? std::optional(stored.toString()) : std::nullopt);
        ConnectionManager& manager = bed.build();
        QCOMPARE(manager.state().status, ConnectionStatus::idle);
        QCOMPARE(manager.state().location.isAuto, isAuto);
        if (isAuto) {
            QCOMPARE(manager.state().location, HcConnectionState::autoLocation());
            return;
        }
        // A placeholder until the list arrives, which fills it in.
        QCOMPARE(manager.state().location.id, u"node-b");
        QVERIFY(manager.state().location.city.isEmpty());
        // Once the list arrives, the placeholder holding only the id is swapped for the full
        // node-b item. storedIds stays empty because filling in a restored choice does not store
        // it again.
        manager.hydrateLocations(threeLocations());
        QCOMPARE(manager.state().location, coreLocation("node-b"));
        QVERIFY(bed.storedIds.isEmpty());
    }

    // Auto with no stored node: node-x and node-y are offline and skipped, so the first online
    // item, node-a, is chosen and stored. Contrast this with initialLocation, where a restored
    // choice is not stored again.
    void hydrateWithAutoSelectsFirstOnline() {
        Bed bed;
        ConnectionManager& manager = bed.build();
        manager.hydrateLocations({coreLocation("node-x", false), coreLocation("node-y", false),
                                  coreLocation("node-a"), coreLocation("node-b")});
        QCOMPARE(manager.state().location.id, u"node-a");
        QCOMPARE(bed.storedIds, QStringList{"node-a"});
    }

    // Auto mode: candidates in rank order, a throughput figure per tunnel, the first at
    // 8.0 or above kept; otherwise the best (strictly faster wins) connected again,
    // only when it is not the one already up.
    void autoMode_data() {
        // One figure each for node-a, node-b and node-c, in rank order. Trace of "all slow, back
        // to the first": 5.0 is below 8.0, then 3.0, then 4.0, so none is kept. node-a's 5.0 is
        // the best, and node-c is up, so node-a is connected again, giving four connects and three
        // measurements.
        QTest::addColumn<QList<double>>("mbps");
        QTest::addColumn<QStringList>("connects");
        QTest::addColumn<int>("measured");
        QTest::newRow("first fast enough") << QList<double>{9.0, 1, 1} << QStringList{"node-a"} << 1;
        QTest::newRow("8.0 is enough") << QList<double>{8.0, 1, 1} << QStringList{"node-a"} << 1;
        // node-a's 5.0 falls short, node-b's 9.1 is kept, and node-c is never connected or
        // measured, so there are two measurements.
        QTest::newRow("second fast, third never tried")
            << QList<double>{5.0, 9.1, 20} << QStringList{"node-a", "node-b"} << 2;
        QTest::newRow("all slow, back to the first")
            << QList<double>{5.0, 3.0, 4.0} << QStringList{"node-a", "node-b", "node-c", "node-a"} << 3;
        // node-c is both the last tried and the best, at 5.0, so the tunnel already up stays and
        // no fourth connect follows.
        QTest::newRow("all slow, the last is best: no reconnect")
            << QList<double>{3.0, 4.0, 5.0} << QStringList{"node-a", "node-b", "node-c"} << 3;
        // node-b's 5.0 ties node-a's 5.0 and does not replace it as best, so the run ends back on
        // node-a.
        QTest::newRow("equal figure is not faster")
            << QList<double>{5.0, 5.0, 4.0} << QStringList{"node-a", "node-b", "node-c", "node-a"} << 3;
        QTest::newRow("7.99 is not enough")
            << QList<double>{7.99, 7.0, 6.0} << QStringList{"node-a", "node-b", "node-c", "node-a"} << 3;
    }
    void autoMode() {
        QFETCH(QList<double>, mbps);
        QFETCH(QStringList, connects);
        QFETCH(int, measured);
        Bed bed;
        bed.locations = threeLocations();
        // A fourth online location reaches rank, yet every row expects at most three candidates
        // connected and measured.
        bed.locations.append(coreLocation("node-d"));
        for (int i = 0; i < 3; ++i)
            bed.core.mbpsByNode.insert(bed.locations.at(i).id, mbps.at(i));
        ConnectionManager& manager = bed.build();
        bed.connect();
        // connect was detached, so the test polls until the chain of candidates settles.
        QTRY_COMPARE(bed.status(), ConnectionStatus::connected);
        QTRY_COMPARE(bed.connectedNodes(), connects);
        QCOMPARE(bed.core.measured, measured);
        QCOMPARE(manager.state().location.id, u"auto");
        QCOMPARE(manager.state().connectedAt, std::optional(kNow));
        // Only the standing tunnel's grant is held; the others were revoked.
        QCOMPARE(bed.core.active(), QStringList{*manager.state().grantId});
        // The grant held is the one issued for the last node connected in the row.
        QCOMPARE(bed.core.nodeByGrant.value(*manager.state().grantId), connects.last());
        // Rank is asked once per connect and gets the whole online list of four.
        QCOMPARE(bed.rankedLists.size(), 1);
        QCOMPARE(bed.rankedLists.first().size(), 4);
        QVERIFY(bed.connectedFlag.value());
        QVERIFY(bed.tunnelUpFlag.value());
    }

    // With a single online location there is nothing to compare: node-b is connected directly and
    // the measure service is never called.
    void autoWithOneOnlineLocationIsNotMeasured() {
        Bed bed;
        bed.locations = {coreLocation("node-a", false), coreLocation("node-b"),
                         coreLocation("node-c", false)};
        bed.build();
        bed.connect();
        QTRY_COMPARE(bed.status(), ConnectionStatus::connected);
        QCOMPARE(bed.connectedNodes(), QStringList{"node-b"});
        QCOMPARE(bed.core.measured, 0);
    }

    // No online location means no candidate, so the connect fails with locationUnavailable before
    // any grant is created.
    void autoWithoutOnlineLocationFails() {
        Bed bed;
        bed.locations = {coreLocation("node-a", false)};
        bed.build();
        bed.connect();
        QTRY_COMPARE(bed.status(), ConnectionStatus::error);
        QCOMPARE(bed.errorKind(), std::optional(AppErrorKind::locationUnavailable));
        QVERIFY(bed.core.created.isEmpty());
    }

    // A failing candidate: the next is tried; when the last fails, the best so far is
    // connected again, and without one the last candidate's error is reported.
    void autoCandidateFailures_data() {
        // Nodes whose grant request is refused. node-c is refused with trafficLimitReached and the
        // others with locationUnavailable, so the "all fail" row can tell that the last
        // candidate's error is the one reported.
        QTest::addColumn<QStringList>("refused");     // grant refused
        QTest::addColumn<QStringList>("engineFails"); // the adapter fails
        QTest::addColumn<QStringList>("connects");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        // Expected count of "trying next" log lines. It is logged for a failing candidate that has
        // a successor: three failures give 2, and a failure of node-c alone gives 0.
        QTest::addColumn<int>("tryingNext");
        // -1 marks rows that end connected and carry no error.
        const int none = -1;
        // node-a's grant is refused, so it is never connected; node-b at 9.0 clears 8.0 and is
        // kept, with one "trying next" line.
        QTest::newRow("first refused, second fast")
            << QStringList{"node-a"} << QStringList{} << QStringList{"node-b"}
            << int(ConnectionStatus::connected) << none << 1;
        // With node-b lowered to 4.0 by the tweak below, node-a at 2.0 and node-b at 4.0 are both
        // slow, and node-c's adapter connect fails. node-b is the best so far, so it is connected
        // again.
        QTest::newRow("last fails: back to the best")
            << QStringList{} << QStringList{"node-c"} << QStringList{"node-a", "node-b", "node-c", "node-b"}
            << int(ConnectionStatus::connected) << none << 0;
        // All three grants are refused before reaching the adapter, so connects is empty and
        // node-c's trafficLimitReached is reported.
        QTest::newRow("all fail: the last error")
            << QStringList{"node-a", "node-b", "node-c"} << QStringList{} << QStringList{}
            << int(ConnectionStatus::error) << int(AppErrorKind::trafficLimitReached) << 2;
        // Every grant is issued and each adapter connect fails, so all three nodes appear in
        // connects and connectionFailed is reported.
        QTest::newRow("engine fails everywhere")
            << QStringList{} << QStringList{"node-a", "node-b", "node-c"}
            << QStringList{"node-a", "node-b", "node-c"} << int(ConnectionStatus::error)
            << int(AppErrorKind::connectionFailed) << 2;
    }
    void autoCandidateFailures() {
        QFETCH(QStringList, refused);
        QFETCH(QStringList, engineFails);
        QFETCH(QStringList, connects);
        QFETCH(int, status);
        QFETCH(int, error);
        QFETCH(int, tryingNext);
        Bed bed;
        bed.locations = threeLocations();
        bed.core.mbpsByNode = {{"node-a", 2.0}, {"node-b", 9.0}, {"node-c", 1.0}};
        // node-b is fast only when node-a did not fail before it in this table.
        if (!engineFails.isEmpty() && !refused.contains("node-a")) bed.core.mbpsByNode["node-b"] = 4.0;
        for (const QString& node : refused)
            bed.core.refusedNodes.insert(node, node == u"node-c" ? AppErrorKind::trafficLimitReached
                                                                 : AppErrorKind::locationUnavailable);
        for (const QString& node : engineFails)
            bed.adapter.failingNodes.insert(node);
        bed.build();
        bed.connect();
        // Waits for either end state, so a row can end in error without the wait timing out.
        QTRY_VERIFY(bed.status() == ConnectionStatus::connected || bed.status() == ConnectionStatus::error);
        QCOMPARE(int(bed.status()), status);
        QCOMPARE(bed.connectedNodes(), connects);
        if (error >= 0) {
            QCOMPARE(bed.errorKind(), std::optional(AppErrorKind(error)));
            // On failure nothing is left behind: no grant in the state, none active at the fake
            // Core, no connectedAt, and exactly one failure line.
            QVERIFY(!bed.m().state().grantId);
            QVERIFY(bed.core.active().isEmpty());
            QVERIFY(!bed.m().state().connectedAt);
            QVERIFY(AppLogger::lines().filter("Connection failed: ").size() == 1);
        } else {
            // On success exactly one grant stays active; the grants of the candidates left behind
            // were revoked.
            QCOMPARE(bed.core.active().size(), 1);
        }
        QCOMPARE(AppLogger::lines().filter("Auto-connect candidate failed, trying next").size(), tryingNext);
    }

    // Six fetches at most, 2 s apart (20 ms here), configPending set before the first
    // wait; then the background poll every 3 s (30 ms) up to its deadline.
    void quickPoll_data() {
        // The number of fetches the fake answers as pending before the config is ready: pending 2
        // means the third fetch succeeds.
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("pollRunningAfterSix");
        QTest::newRow("ready at once") << 0 << int(ConnectionStatus::connected) << false;
        QTest::newRow("ready at the third fetch") << 2 << int(ConnectionStatus::connected) << false;
        QTest::newRow("ready at the sixth fetch") << 5 << int(ConnectionStatus::connected) << false;
        // Six pending answers use up the quick poll, so connect returns still configPending with
        // the background poll running, and the seventh fetch, made in the background, connects.
        QTest::newRow("ready at the seventh: background poll")
            << 6 << int(ConnectionStatus::connected) << true;
        // 1000 pending answers cannot end within the 300 ms deadline, so the background poll gives
        // up with an error.
        QTest::newRow("never ready: deadline") << 1000 << int(ConnectionStatus::error) << true;
    }
    void quickPoll() {
        QFETCH(int, pending);
        QFETCH(int, status);
        QFETCH(bool, pollRunningAfterSix);
        Bed bed;
        bed.core.pending = pending;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        QElapsedTimer clock;
        clock.start();
        hc::waitFor(manager.connect(true));
        const qint64 quickMs = clock.elapsed();
        // The quick poll fetches pending + 1 times, capped at 6. For example, pending 2 gives 3
        // fetches and pending 6 gives 6.
        QCOMPARE(bed.core.totalFetches, qMin(pending + 1, 6));
        // The quick poll waited between its fetches only.
        QVERIFY(quickMs >= 20 * (qMin(pending + 1, 6) - 1));
        QCOMPARE(manager.pollRunning(), pollRunningAfterSix);
        if (pending > 0) {
            // The first fetch sees requestingProfile and every later one sees configPending, so
            // the status switches before the first wait, not after the last fetch.
            QCOMPARE(bed.core.statusAtFetch.first(), ConnectionStatus::requestingProfile);
            for (qsizetype i = 1; i < bed.core.statusAtFetch.size(); ++i)
                QCOMPARE(bed.core.statusAtFetch.at(i), ConnectionStatus::configPending);
        }
        // Rows that run into the background poll have returned from connect while still
        // configPending.
        if (pollRunningAfterSix) QCOMPARE(manager.state().status, ConnectionStatus::configPending);
        QTRY_COMPARE(int(manager.state().status), status);
        QVERIFY(!manager.pollRunning());
        if (status == int(ConnectionStatus::error)) {
            QCOMPARE(bed.errorKind(), std::optional(AppErrorKind::connectionFailed));
            // 300 ms of 30-ms ticks after the six quick fetches: about ten more.
            QVERIFY(bed.core.totalFetches > 6 + 3);
            QVERIFY(bed.core.totalFetches <= 6 + 10);
            QVERIFY(bed.core.active().isEmpty());
            // A config that never arrived gives the adapter nothing, and the grant is revoked.
            QVERIFY(bed.adapter.profiles.isEmpty());
        } else {
            QCOMPARE(bed.adapter.profiles.size(), 1);
            QCOMPARE(bed.core.active().size(), 1);
        }
    }

    // A failed background fetch waits for the next tick.
    void backgroundPollSurvivesFailedFetches() {
        Bed bed;
        // Seven pending answers: the six quick fetches use up the quick poll, so it is the
        // background poll that meets the failures.
        bed.core.pending = 7;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        QVERIFY(manager.pollRunning());
        // Every fetch now fails. The failure stays on until at least two fetches beyond the six
        // quick ones were made, then is cleared; reaching connected shows that the poll outlived
        // the failed fetches.
        bed.core.configFailure = AppErrorKind::unavailable;
        QTRY_VERIFY(bed.core.totalFetches >= 8);
        bed.core.configFailure.reset();
        QTRY_COMPARE(manager.state().status, ConnectionStatus::connected);
    }

    // Every answer shape: a link wins whenever there is one (the section's uri first);
    // WireGuard alone fails at once, the grant revoked.
    void configurationShapes_data() {
        // Names the answer form the fake Core returns; each form that carries a link expects
        // node-a's link to reach the adapter.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QString>("url");
        QTest::newRow("vless") << "vless" << true << linkFor("node-a");
        QTest::newRow("vless uri only") << "vless_uri_only" << true << linkFor("node-a");
        QTest::newRow("connection url only") << "connection_url_only" << true << linkFor("node-a");
        QTest::newRow("vless and wireguard") << "both" << true << linkFor("node-a");
        QTest::newRow("wireguard only") << "wireguard" << false << QString();
    }
    void configurationShapes() {
        QFETCH(QString, shape);
        QFETCH(bool, connects);
        QFETCH(QString, url);
        Bed bed;
        bed.core.shape = shape;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        // One fetch in every shape, including the WireGuard-only failure: that answer is final and
        // is not polled again.
        QCOMPARE(bed.core.totalFetches, 1);
        if (!connects) {
            QCOMPARE(manager.state().status, ConnectionStatus::error);
            QCOMPARE(bed.errorKind(), std::optional(AppErrorKind::connectionFailed));
            QVERIFY(bed.adapter.profiles.isEmpty());
            // Polled because revocation runs in the background, as
            // disconnectStopsTheTunnelBeforeRevoking shows.
            QTRY_VERIFY(bed.core.active().isEmpty());
            QVERIFY(!AppLogger::lines().filter("WireGuard only").isEmpty());
            return;
        }
        QCOMPARE(manager.state().status, ConnectionStatus::connected);
        // The adapter gets the link and the grant as they are; the store only the grant.
        QCOMPARE(bed.adapter.profiles, QStringList{url});
        QCOMPARE(bed.adapter.grants, QStringList{bed.core.created.first()});
        // The secure store gets grantRecord of the grant, not the link the adapter received.
        QCOMPARE(bed.profilesWritten, QStringList{ConnectionManager::grantRecord(bed.core.created.first())});
    }

    // The stored record names the grant; records of earlier versions (the whole profile)
    // still name theirs, and anything else names none.
    void grantRecords_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("grant"); // "-" for none
        // A record made by grantRecord itself must read back to the same grant.
        QTest::newRow("written here") << ConnectionManager::grantRecord("grant_7") << "grant_7";
        // A whole profile in JSON with a top-level grant_id string still names its grant.
        QTest::newRow("an earlier version's profile")
            << R"({"grant_id":"grant_7","vless":{"connection_url":"vless://u@h:1#x"}})"
            << "grant_7";
        QTest::newRow("no grant") << R"({"vless":{}})"
                                  << "-";
        // An empty grant_id string, a numeric grant_id, a JSON object without grant_id and text
        // that is not JSON all yield no grant.
        QTest::newRow("empty grant") << R"({"grant_id":""})"
                                     << "-";
        QTest::newRow("grant not text") << R"({"grant_id":7})"
                                        << "-";
        QTest::newRow("not json") << "grant_7"
                                  << "-";
    }
    void grantRecords() {
        QFETCH(QString, record);
        QFETCH(QString, grant);
        // value_or("-") maps "no grant" to "-" so every row compares as a plain string.
        QCOMPARE(ConnectionManager::grantOfRecord(record).value_or("-"), grant);
    }

    // Whatever step a connect waits in, a disconnect overtakes it: the connect never
    // reaches connected, and no grant is left active.
    void disconnectOvertakesEveryStep_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("autoMode");
        // Six manual-location steps; the two auto rows below skip the selection, so their connect
        // runs in auto mode.
        for (const char* step : {"device", "grant", "config", "quick wait", "profile write", "adapter"})
            QTest::newRow(step) << QString(step) << false;
        QTest::newRow("background poll") << "background poll" << false;
        QTest::newRow("measurement") << "measure" << true;
        QTest::newRow("pending candidate") << "pending candidate" << true;
    }
    void disconnectOvertakesEveryStep() {
        QFETCH(QString, step);
        QFETCH(bool, autoMode);
        Bed bed;
        bed.locations = threeLocations();
        // node-a's 20.0 would be kept at once, so once released the measurement step has nothing
        // left to wait for.
        bed.core.mbpsByNode = {{"node-a", 20.0}};
        ConnectionManager& manager = bed.build();
        if (!autoMode) hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        Gate* gate = nullptr;
        if (step == u"device") gate = &bed.core.deviceGate;
        if (step == u"grant") gate = &bed.core.grantGate;
        if (step == u"config") gate = &bed.core.configGate;
        if (step == u"adapter") gate = &bed.adapter.connectGate;
        if (step == u"measure") gate = &bed.core.measureGate;
        // Two pending answers park the connect in the quick poll's wait; eight, being more than
        // six, carry it into the background poll.
        if (step == u"quick wait") bed.core.pending = 2;
        if (step == u"background poll" || step == u"pending candidate") bed.core.pending = 8;
        if (step == u"profile write") bed.profileWriteHangs = true;
        // Closed before connect, so the chosen step blocks as soon as the connect reaches it.
        if (gate) gate->closed = true;

        bed.connect();
        // Each branch waits until the connect is provably stuck in its step: one waiter at the
        // gate, the profile write recorded, or configPending reached.
        if (gate)
            QTRY_COMPARE(gate->waiting, 1);
        else if (step == u"profile write")
            QTRY_COMPARE(bed.profilesWritten.size(), 1);
        else
            QTRY_COMPARE(bed.status(), ConnectionStatus::configPending);
        // More than six fetches means the background poll has started, not just the quick one.
        if (step == u"background poll" || step == u"pending candidate")
            QTRY_VERIFY(bed.core.totalFetches >= 7);

        hc::waitFor(manager.disconnect());
        QCOMPARE(bed.status(), ConnectionStatus::idle);
        // After the disconnect, every obstacle is removed and the next fetch becomes ready, so any
        // step that resumed without noticing the disconnect could still connect within the 200 ms
        // wait.
        if (gate) gate->open();
        bed.core.pending = 0;
        QTest::qWait(200);
        QCOMPARE(bed.status(), ConnectionStatus::idle);
        // The measure row is excluded because measuring takes place through the candidate's
        // tunnel, which the adapter had already published as connected before the disconnect.
        QVERIFY(!bed.adapter.published.contains(VpnNativeState::connected) || step == u"measure");
        QVERIFY(!manager.state().grantId);
        QTRY_VERIFY(bed.core.active().isEmpty());
        QVERIFY(!manager.pollRunning());
        QCOMPARE(bed.adapter.state(), VpnNativeState::idle);
    }

    // A background poll of an older connect never connects, even when it wakes after a
    // newer connect holds another grant for the same node.
    void stalePollNeverConnects() {
        Bed bed;
        // Six pending answers leave node-a's connect in the background poll. node-b is set to stay
        // pending far past the test, so the newer connect cannot reach the adapter either.
        bed.core.pending = 6;
        bed.core.pendingByNode.insert("node-b", 1000);
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        QVERIFY(manager.pollRunning());
        const QString first = *manager.state().grantId;
        // A switch: the first grant leaves the state and is revoked at once.
        hc::waitFor(manager.selectLocation(coreLocation("node-b"), true));
        QCOMPARE(manager.state().status, ConnectionStatus::configPending);
        QVERIFY(bed.core.revoked.contains(first));
        // 150 ms spans several 30 ms ticks of the old poll. Its grant still shows exactly the six
        // quick fetches, and the adapter got no profile.
        QTest::qWait(150);
        QVERIFY(bed.adapter.profiles.isEmpty());
        QCOMPARE(bed.core.fetches.value(first), 6);
    }

    // A pending candidate in auto mode is waited for, and measured through its own tunnel.
    void pendingAutoCandidateIsMeasuredThroughItsTunnel() {
        Bed bed;
        bed.locations = threeLocations();
        // node-a answers pending eight times, more than the quick poll's six, so its ninth fetch,
        // made in the background, succeeds. Its 10.0 is then kept.
        bed.core.pendingByNode.insert("node-a", 8);
        bed.core.mbpsByNode = {{"node-a", 10.0}};
        bed.build();
        bed.connect();
        QTRY_COMPARE(bed.status(), ConnectionStatus::connected);
        QCOMPARE(bed.connectedNodes(), QStringList{"node-a"});
        QCOMPARE(bed.core.measured, 1);
        // The nine fetches of node-a's grant trace the eight pending answers plus the ready one.
        QCOMPARE(bed.core.fetches.value(bed.core.created.first()), 9);
    }

    void pendingAutoCandidatePastTheDeadlineCountsAsFailed() {
        Bed bed;
        bed.locations = threeLocations();
        // node-a stays pending past the 300 ms deadline and counts as a failed candidate. node-b,
        // at 10.0, is then kept, and it is the only one measured.
        bed.core.pendingByNode.insert("node-a", 1000);
        bed.core.mbpsByNode = {{"node-b", 10.0}};
        bed.build();
        bed.connect();
        // The longer timeout covers node-a's quick and background polling up to its deadline
        // before node-b is tried.
        QTRY_COMPARE_WITH_TIMEOUT(bed.status(), ConnectionStatus::connected, 3000);
        QCOMPARE(bed.connectedNodes(), QStringList{"node-b"});
        QCOMPARE(bed.core.active().size(), 1);
        QCOMPARE(bed.core.measured, 1);
    }

    // A switch of location while connected, with no active subscription: the old
    // tunnel goes down and its grant is revoked before the error shows.
    void switchWithoutSubscriptionTearsDown() {
        Bed bed;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        QCOMPARE(manager.state().status, ConnectionStatus::connected);
        // The switch is made with no active subscription, so the node-a tunnel that was up is torn
        // down on the way to the error.
        hc::waitFor(manager.selectLocation(coreLocation("node-b"), false));
        QCOMPARE(manager.state().status, ConnectionStatus::error);
        QCOMPARE(bed.errorKind(), std::optional(AppErrorKind::subscriptionRequired));
        QCOMPARE(bed.adapter.state(), VpnNativeState::idle);
        QTRY_VERIFY(bed.core.active().isEmpty());
        // The last profile write is a deletion, recorded as "-", so no grant record outlives the
        // torn-down tunnel.
        QTRY_COMPARE(bed.profilesWritten.last(), u"-");
        QVERIFY(!bed.connectedFlag.value());
    }

    void subscriptionRule_data() {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<int>("status");
        // A custom location connects without a subscription and straight from its own link: the
        // adapter gets linkFor("mine") and no grant is created.
        QTest::newRow("custom location needs none") << true << int(ConnectionStatus::connected);
        QTest::newRow("Core location needs one") << false << int(ConnectionStatus::error);
    }
    void subscriptionRule() {
        QFETCH(bool, custom);
        QFETCH(int, status);
        Bed bed;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(custom ? customLocation("mine") : coreLocation("node-a"), false));
        hc::waitFor(manager.connect(false));
        QCOMPARE(int(manager.state().status), status);
        if (custom) {
            QCOMPARE(bed.adapter.profiles, QStringList{linkFor("mine")});
            QVERIFY(bed.core.created.isEmpty());
        } else {
            QCOMPARE(bed.errorKind(), std::optional(AppErrorKind::subscriptionRequired));
            // No product event for a connect refused before it started.
            QVERIFY(AppLogger::lines().filter("event:").isEmpty());
        }
    }

    // The profile store hangs: the connect goes on after the limit.
    void slowProfileWriteDoesNotHoldTheConnect() {
        Bed bed;
        // The write sleeps 10 s while profileWriteLimit is 50 ms, so connect returning connected
        // shows the wait was cut at the limit, and the timeout is logged.
        bed.profileWriteHangs = true;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        QCOMPARE(manager.state().status, ConnectionStatus::connected);
        QVERIFY(!AppLogger::lines().filter("The connection profile was not stored: timed out").isEmpty());
    }

    void toggle_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("status");
        // How many profiles the adapter received by the end: it counts connects that reached the
        // adapter, whichever way the toggle went.
        QTest::addColumn<int>("adapterConnects");
        QTest::newRow("idle connects") << "idle" << int(ConnectionStatus::connected) << 1;
        // connect(false) on a Core location ends in subscriptionRequired, giving the error state
        // this row starts from.
        QTest::newRow("error connects") << "error" << int(ConnectionStatus::connected) << 1;
        QTest::newRow("connected disconnects") << "connected" << int(ConnectionStatus::idle) << 1;
        // configPending and requestingProfile never reached the adapter, hence 0. connecting had
        // already handed its profile over before the adapter's gate blocked, hence 1.
        QTest::newRow("configPending disconnects") << "configPending" << int(ConnectionStatus::idle) << 0;
        QTest::newRow("connecting cancels") << "connecting" << int(ConnectionStatus::idle) << 1;
        QTest::newRow("requestingProfile cancels") << "requestingProfile" << int(ConnectionStatus::idle) << 0;
    }
    void toggle() {
        QFETCH(QString, from);
        QFETCH(int, status);
        QFETCH(int, adapterConnects);
        Bed bed;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        if (from == u"error") hc::waitFor(manager.connect(false));
        if (from == u"connected") hc::waitFor(manager.connect(true));
        if (from == u"configPending") {
            bed.core.pending = 100;
            bed.connect();
            QTRY_COMPARE(bed.status(), ConnectionStatus::configPending);
        }
        if (from == u"connecting") {
            bed.adapter.connectGate.closed = true;
            bed.connect();
            QTRY_COMPARE(bed.status(), ConnectionStatus::connecting);
        }
        if (from == u"requestingProfile") {
            bed.core.grantGate.closed = true;
            bed.connect();
            QTRY_COMPARE(bed.core.grantGate.waiting, 1);
        }
        // Confirms that the setup reached the intended starting state before the toggle.
        QCOMPARE(statusName(bed.status()), from);
        hc::waitFor(manager.toggle(true));
        // Both gates open only after the toggle, so a cancelled connect that resumes would still
        // have the chance to bring the status back. The 50 ms wait gives it that chance.
        bed.adapter.connectGate.open();
        bed.core.grantGate.open();
        QTest::qWait(50);
        QCOMPARE(int(bed.status()), status);
        QCOMPARE(bed.adapter.profiles.size(), adapterConnects);
        if (status == int(ConnectionStatus::idle)) {
            QVERIFY(!manager.state().connectedAt);
            QTRY_VERIFY(bed.core.active().isEmpty());
        }
    }

    void toggleWhileDisconnectingDoesNothing() {
        Bed bed;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        // The adapter's disconnect is held, so the state stays disconnecting while toggle is
        // tried.
        bed.adapter.disconnectGate.closed = true;
        hc::detach(manager.disconnect(), QStringLiteral("disconnect"));
        QCOMPARE(bed.status(), ConnectionStatus::disconnecting);
        hc::waitFor(manager.toggle(true));
        QCOMPARE(bed.status(), ConnectionStatus::disconnecting);
        bed.adapter.disconnectGate.open();
        QTRY_COMPARE(bed.status(), ConnectionStatus::idle);
        // Still one profile: the toggle during disconnecting started no new connect.
        QCOMPARE(bed.adapter.profiles.size(), 1);
    }

    void selectSameLocationWhileConnectedOnlyStoresIt() {
        Bed bed;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        // The same node again while connected stores its id a second time but does not reconnect
        // the adapter.
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        QCOMPARE(bed.adapter.profiles.size(), 1);
        QCOMPARE(bed.storedIds, (QStringList{"node-a", "node-a"}));
        // A different node reconnects; only the new grant stays active.
        hc::waitFor(manager.selectLocation(coreLocation("node-b"), true));
        QCOMPARE(manager.state().status, ConnectionStatus::connected);
        QCOMPARE(bed.connectedNodes(), (QStringList{"node-a", "node-b"}));
        QCOMPARE(bed.core.active(), QStringList{*manager.state().grantId});
    }

    // The adapter's reports while a tunnel stands.
    void adapterStates_data() {
        // Reports are fed through adapter.set, and the checks right after the loop are not polled,
        // so the manager is expected to apply each report before set returns.
        QTest::addColumn<QList<VpnNativeState>>("reports");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("grantKept");
        using S = VpnNativeState;
        QTest::newRow("recovered") << QList<S>{S::reconnecting, S::connected}
                                   << int(ConnectionStatus::connected) << true;
        // reconnecting followed by failed ends in error without the grant; a lone idle ends the
        // connection the same way, but in idle.
        QTest::newRow("recovery gave up")
            << QList<S>{S::reconnecting, S::failed} << int(ConnectionStatus::error) << false;
        QTest::newRow("stopped on its own") << QList<S>{S::idle} << int(ConnectionStatus::idle) << false;
        // connecting and connected while already connected change nothing, and the grant stays.
        QTest::newRow("connecting and connected alone change nothing")
            << QList<S>{S::connecting, S::connected} << int(ConnectionStatus::connected) << true;
    }
    void adapterStates() {
        QFETCH(QList<VpnNativeState>, reports);
        QFETCH(int, status);
        QFETCH(bool, grantKept);
        Bed bed;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        const QString grant = *manager.state().grantId;
        for (VpnNativeState report : reports)
            bed.adapter.set(report);
        QCOMPARE(int(manager.state().status), status);
        QCOMPARE(manager.state().grantId.has_value(), grantKept);
        QCOMPARE(manager.recovering(), false);
        if (status == int(ConnectionStatus::connected)) {
            QCOMPARE(manager.state().connectedAt, std::optional(kNow));
            QVERIFY(!manager.state().error);
        }
        // Polled because the grant is revoked in the background after the status has changed.
        if (!grantKept) QTRY_COMPARE(bed.core.revoked, QStringList{grant});
    }

    // Recovery gave up: the dead engine is stopped (it would hold every route), the
    // grant goes, and Disconnect still ends on idle.
    void recoveryGivingUpStopsTheEngine() {
        Bed bed;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        // Baseline taken after connect, so the check below counts only the stop caused by the
        // failure.
        const int disconnects = bed.adapter.disconnects;
        bed.adapter.set(VpnNativeState::reconnecting);
        bed.adapter.set(VpnNativeState::failed);
        QCOMPARE(manager.state().status, ConnectionStatus::error);
        // The failure itself causes exactly one adapter disconnect.
        QTRY_COMPARE(bed.adapter.disconnects, disconnects + 1);
        QTRY_VERIFY(bed.core.active().isEmpty());
        QVERIFY(!bed.tunnelUpFlag.value());
        // Disconnect from this error state still ends in idle and clears the error.
        hc::waitFor(manager.disconnect());
        QCOMPARE(manager.state().status, ConnectionStatus::idle);
        QVERIFY(!manager.state().error);
    }

    // Disconnect stops the tunnel first and revokes afterwards, in the background: a
    // Core that stalls holds neither the disconnect nor a connect made meanwhile.
    void disconnectStopsTheTunnelBeforeRevoking() {
        Bed bed;
        // Lets the fake Core record the adapter's state at each revoke; a single idle entry proves
        // the tunnel was down first.
        bed.core.adapter = &bed.adapter;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        const QString first = *manager.state().grantId;
        bed.core.revokeGate.closed = true;
        hc::waitFor(manager.disconnect());
        QCOMPARE(manager.state().status, ConnectionStatus::idle);
        QCOMPARE(bed.core.adapterAtRevoke, QList<VpnNativeState>{VpnNativeState::idle});
        // Disconnect has returned while the stalled revocation is still outstanding.
        QCOMPARE(manager.releasing(), 1);

        // A new connect succeeds while the old grant's revocation is still held.
        hc::waitFor(manager.connect(true));
        QCOMPARE(manager.state().status, ConnectionStatus::connected);
        bed.core.revokeGate.open();
        QTRY_COMPARE(manager.releasing(), 0);
        QCOMPARE(bed.core.revoked, QStringList{first});
        QCOMPARE(manager.state().status, ConnectionStatus::connected);
        // The record names the grant in use, not the one revoked.
        QCOMPARE(bed.storedProfile, std::optional(ConnectionManager::grantRecord(*manager.state().grantId)));
    }

    // Quitting or signing out: shutdown disconnects and waits for the revocation, within
    // the revoke limit when Core stalls (the record then stays for the next start).
    void shutdown_data() {
        QTest::addColumn<bool>("coreStalls");
        QTest::newRow("Core answers") << false;
        QTest::newRow("Core stalls") << true;
    }
    void shutdown() {
        QFETCH(bool, coreStalls);
        Bed bed;
        ConnectionManager::Durations durations = shortDurations();
        // Bounds how long shutdown waits for a stalled revoke.
        durations.revokeLimit = 100ms;
        ConnectionManager& manager = bed.build(durations);
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        const QString grant = *manager.state().grantId;
        bed.core.revokeGate.closed = coreStalls;
        hc::waitFor(manager.shutdown());
        QCOMPARE(manager.state().status, ConnectionStatus::idle);
        QCOMPARE(bed.adapter.state(), VpnNativeState::idle);
        QCOMPARE(manager.releasing(), 0);
        // When Core answers, the grant is revoked and the record deleted. When it stalls, nothing
        // is revoked within the limit and the record stays, while releasing() is already back to
        // 0.
        QCOMPARE(bed.core.revoked, coreStalls ? QStringList{} : QStringList{grant});
        QCOMPARE(bed.storedProfile.has_value(), coreStalls);
        bed.core.revokeGate.open();
    }

    // A grant recorded by a run that crashed is revoked at the next start, once.
    void leftoverGrant_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("revoked");
        // A record from grantRecord names its grant. No record, or "{" which grantOfRecord cannot
        // read, revokes nothing.
        QTest::newRow("a recorded grant")
            << QVariant(ConnectionManager::grantRecord("grant_old")) << QStringList{"grant_old"};
        QTest::newRow("nothing stored") << QVariant() << QStringList{};
        QTest::newRow("unreadable") << QVariant("{") << QStringList{};
    }
    void leftoverGrant() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, revoked);
        Bed bed;
        if (stored.isValid()) bed.storedProfile = stored.toString();
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.releaseLeftoverGrant());
        QTRY_COMPARE(manager.releasing(), 0);
        QCOMPARE(bed.core.revoked, revoked);
        // A successful revoke also deletes the record, so the second call below finds nothing left
        // and the revoked list stays as it was.
        if (!revoked.isEmpty()) QCOMPARE(bed.storedProfile, std::nullopt);
        // Called a second time to show the leftover grant is revoked once only.
        hc::waitFor(manager.releaseLeftoverGrant());
        QTRY_COMPARE(manager.releasing(), 0);
        QCOMPARE(bed.core.revoked, revoked);
    }

    void failedIsIgnoredInError() {
        Bed bed;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        // connect(false) on a Core location gives the subscriptionRequired error state.
        hc::waitFor(manager.connect(false));
        QCOMPARE(bed.errorKind(), std::optional(AppErrorKind::subscriptionRequired));
        QSignalSpy changes(&manager, &ConnectionManager::stateChanged);
        bed.adapter.set(VpnNativeState::failed);
        // A failed report in the error state emits no stateChanged and keeps the original error
        // kind.
        QCOMPARE(changes.size(), 0);
        QCOMPARE(bed.errorKind(), std::optional(AppErrorKind::subscriptionRequired));
    }

    void recoveryIsVisibleWhileItRuns() {
        Bed bed;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        hc::waitFor(manager.connect(true));
        // While recovering, the status stays connected and the tunnel flag stays up; recovering()
        // clears on the next connected report.
        bed.adapter.set(VpnNativeState::reconnecting);
        QVERIFY(manager.recovering());
        QCOMPARE(manager.state().status, ConnectionStatus::connected);
        QVERIFY(bed.tunnelUpFlag.value());
        bed.adapter.set(VpnNativeState::connected);
        QVERIFY(!manager.recovering());
    }

    // Deleting the manager while a connect waits leaves the waiting steps harmless.
    void deletedWhileConnecting() {
        Bed bed;
        // The config fetch is held so the connect is mid-way when the manager goes.
        bed.core.configGate.closed = true;
        ConnectionManager& manager = bed.build();
        hc::waitFor(manager.selectLocation(coreLocation("node-a"), true));
        bed.connect();
        QTRY_COMPARE(bed.core.configGate.waiting, 1);
        // The manager is destroyed while its connect waits at the gate. The fake's pointer back to
        // it is cleared before the gate opens, and the resumed steps must not hand the adapter a
        // profile.
        bed.manager.reset();
        bed.core.manager = nullptr;
        bed.core.configGate.open();
        QTest::qWait(50);
        QVERIFY(bed.adapter.profiles.isEmpty());
    }
};

// Runs the tests with a QCoreApplication and no GUI; the event loop it provides drives the timers
// and coroutines behind QTRY_* and qWait.
QTEST_GUILESS_MAIN(TestConnectionManager)
#include "tst_connection_manager.moc"
