#include "app/service_registry.h"
#include "core/container/service_graph.h"
#include "core/errors/error_mapper.h"
#include "core/errors/http_client_error.h"
#include "core/network/connectivity_type.h"
#include "core/network/offline_flag.h"
#include "fake_connectivity_source.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using K = ConnectionKind;
using Kinds = QList<ConnectionKind>;

namespace {

// Real timers, scaled down: one tick stands for a second of the product's 3-second debounce.
constexpr int kTickMs = 100;
constexpr int kDebounceTicks = 3;
constexpr std::chrono::milliseconds kDebounce{kTickMs * kDebounceTicks};

struct Report {
    int tick;
    bool viaQuery; // the one-shot query's answer; otherwise a stream report
    Kinds kinds;
};

struct Commit {
    bool offline;
    // Committed at the tick of its report (first reading), or not before this tick.
    int earliestTick;
    bool immediate;
};

} // namespace

Q_DECLARE_METATYPE(QList<Report>)
Q_DECLARE_METATYPE(QList<Commit>)

class TestOfflineFlag : public QObject {
    Q_OBJECT
private slots:
    void debounce_data() {
        QTest::addColumn<QList<Report>>("reports");
        QTest::addColumn<QList<Commit>>("commits");
        const int d = kDebounceTicks;

        QTest::newRow("start without network: offline at once")
            << QList<Report>{{0, false, {}}} << QList<Commit>{{true, 0, true}};
        QTest::newRow("first reading from the query")
            << QList<Report>{{0, true, {K::wifi}}} << QList<Commit>{{false, 0, true}};
        QTest::newRow("a VPN interface alone is online")
            << QList<Report>{{0, false, {K::vpn}}} << QList<Commit>{{false, 0, true}};
        QTest::newRow("drop shorter than the debounce emits nothing")
            << QList<Report>{{0, false, {K::ethernet}}, {1, false, {}}, {2, false, {K::ethernet}}}
            << QList<Commit>{{false, 0, true}};
        QTest::newRow("drop that stays commits after the debounce")
            << QList<Report>{{0, false, {K::ethernet}}, {1, false, {}}}
            << QList<Commit>{{false, 0, true}, {true, 1 + d, false}};
        QTest::newRow("each offline report restarts the timer")
            << QList<Report>{{0, false, {K::wifi}}, {1, false, {}}, {2, false, {K::none}}, {3, false, {}}}
            << QList<Commit>{{false, 0, true}, {true, 3 + d, false}};
        QTest::newRow("every later commit flips the value")
            << QList<Report>{{0, false, {}}, {1, false, {K::wifi}}, {2 + d, false, {}}}
            << QList<Commit>{{true, 0, true}, {false, 1 + d, false}, {true, 2 + 2 * d, false}};
        QTest::newRow("a query answer after the stream is one more report")
            << QList<Report>{{0, false, {K::ethernet}}, {1, true, {}}}
            << QList<Commit>{{false, 0, true}, {true, 1 + d, false}};
        QTest::newRow("another online list is no change")
            << QList<Report>{{0, false, {K::wifi}}, {1, false, {K::ethernet}}, {2, false, {K::mobile}}}
            << QList<Commit>{{false, 0, true}};
    }

    void debounce() {
        QFETCH(QList<Report>, reports);
        QFETCH(QList<Commit>, commits);

        FakeConnectivitySource source;
        OfflineFlag flag(source, kDebounce);
        QVERIFY(flag.isLoading());
        QVERIFY(!flag.offline());

        QElapsedTimer clock;
        struct Seen {
            bool offline;
            qint64 atMs;
        };
        QList<Seen> seen;
        connect(&flag, &OfflineFlag::changed, this, [&] {
            QVERIFY(!flag.isLoading());
            seen.append({flag.offline(), clock.elapsed()});
        });

        clock.start();
        for (const auto& r : reports) {
            const qint64 due = qint64(r.tick) * kTickMs;
            if (clock.elapsed() < due) QTest::qWait(int(due - clock.elapsed()));
            if (r.viaQuery)
                source.answerQuery(r.kinds);
            else
                emit source.kindsChanged(r.kinds);
        }
        QTest::qWait(int((reports.last().tick + kDebounceTicks + 3) * kTickMs - clock.elapsed()));

        QCOMPARE(seen.size(), commits.size());
        for (int i = 0; i < commits.size(); ++i) {
            const auto& want = commits[i];
            QCOMPARE(seen[i].offline, want.offline);
            QVERIFY2(seen[i].atMs >= want.earliestTick * kTickMs,
                     qPrintable(QStringLiteral("commit %1 came early, at %2 ms").arg(i).arg(seen[i].atMs)));
            if (want.immediate)
                QVERIFY2(seen[i].atMs < (want.earliestTick + kDebounceTicks) * kTickMs,
                         qPrintable(QStringLiteral("commit %1 was debounced").arg(i)));
        }
        QCOMPARE(flag.offline(), commits.last().offline);
    }

    void failedQueryIsIgnored() {
        FakeConnectivitySource source;
        OfflineFlag flag(source, kDebounce);
        QSignalSpy changed(&flag, &OfflineFlag::changed);
        source.failQuery();
        QTest::qWait(20);
        QCOMPARE(changed.count(), 0);
        QVERIFY(flag.isLoading());

        emit source.kindsChanged({});
        QCOMPARE(changed.count(), 1);
        QVERIFY(flag.offline());
    }

    // A connection error right after the network returns still reads as offline
    // until the return is committed.
    void transportFailuresFollowCommitsOnly() {
        FakeConnectivitySource source;
        OfflineFlag flag(source, kDebounce);
        const ErrorMapper mapper([&flag] { return flag.offline(); });
        const auto refused = [&mapper] {
            HttpClientError::Details d;
            d.kind = HttpClientError::Kind::connectionError;
            return mapper.map(std::make_exception_ptr(HttpClientError(std::move(d)))).kind();
        };
        emit source.kindsChanged({});
        QCOMPARE(refused(), AppErrorKind::noInternet);
        emit source.kindsChanged({K::wifi});
        QCOMPARE(refused(), AppErrorKind::noInternet);
        QTRY_COMPARE_WITH_TIMEOUT(refused(), AppErrorKind::unavailable, 10 * kTickMs);
    }

    void teardownStopsPendingCommit() {
        FakeConnectivitySource source;
        auto flag = std::make_unique<OfflineFlag>(source, kDebounce);
        emit source.kindsChanged({K::wifi});
        emit source.kindsChanged({}); // pending
        // A commit after this would touch freed memory (the sanitizer build catches it).
        flag.reset();
        QTest::qWait((kDebounceTicks + 2) * kTickMs);

        // A query answer and stream reports after teardown reach nothing.
        source.answerQuery({});
        emit source.kindsChanged({});
        QTest::qWait(20);
    }

    // The registry builds both values over one shared source, lazily, and the
    // container's teardown ends them before the source.
    void registryWiringAndTeardown() {
        ServiceGraph graph;
        registerServices(graph);
        graph.define<ConnectivitySource>(
            [](ServiceGraph&) { return std::make_unique<FakeConnectivitySource>(); });
        QVERIFY(!graph.entry<OfflineFlag>().isBuilt());

        auto& flag = graph.get<OfflineFlag>();
        auto& type = graph.get<ConnectivityType>();
        auto& source = static_cast<FakeConnectivitySource&>(graph.get<ConnectivitySource>());
        QCOMPARE(source.queries, 2);

        emit source.kindsChanged({K::wifi});
        QVERIFY(!flag.offline());
        QCOMPARE(type.kind(), K::wifi);
        emit source.kindsChanged({});
        QCOMPARE(type.kind(), K::none);

        graph.dispose();
        QVERIFY(graph.isDisposed());
    }
};

QTEST_GUILESS_MAIN(TestOfflineFlag)
#include "tst_offline_flag.moc"
