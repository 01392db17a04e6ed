// ctest-label: unit
#include "../../support/scripted_probe_connector.h"
#include "core/async/wait_for.h"
#include "services/probing/connection_test_service.h"
#include "services/probing/location_prober.h"
#include "services/tunnel/tunnel_up_flag.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;
using Answer = ScriptedProbeConnector::Answer;

namespace {

// Builds an online location whose id and probe host are both the given name, tested on port 443;
// the connector script is keyed by that same name.
LocationItem node(const QString& host, qint64 timeoutMs = 4000) {
    LocationItem location;
    location.id = host;
    location.online = true;
    ConnectionTest test;
    test.host = host;
    test.port = 443;
    test.timeoutMs = timeoutMs;
    location.connectionTest = test;
    return location;
}

// Ids run from prefix plus 0 to prefix plus count minus one, so nodes(3) gives n0, n1 and n2.
QList<LocationItem> nodes(int count, const QString& prefix = QStringLiteral("n")) {
    QList<LocationItem> list;
    for (int i = 0; i < count; ++i)
        list << node(prefix + QString::number(i));
    return list;
}

QStringList ids(const QList<LocationItem>& locations) {
    QStringList out;
    for (const LocationItem& location : locations)
        out << location.id;
    return out;
}

} // namespace

// Each test drives a LocationProber over a ConnectionTestService whose connections go through the
// scripted connector, which records calls, time-outs, aborts and the peak number of probes running
// at once.
class TestLocationProber : public QObject {
    Q_OBJECT

    ScriptedProbeConnector connector;
    TunnelUpFlag tunnelUp;
    std::unique_ptr<ConnectionTestService> service;

private slots:
    // Resets the connector and lowers the tunnel flag, then builds a fresh service over them, so
    // no figures or flag state carry over from an earlier test.
    void init() {
        connector = ScriptedProbeConnector();
        tunnelUp.set(false);
        service = std::make_unique<ConnectionTestService>(connector, tunnelUp);
    }

    // By time, ties in list order, no figure last.
    void rankOrder() {
        // Traced: 50 (index 4) comes first, then the two 100s in list order, index 1 before index
        // 3 even though 3 came from before the connection, then 300 (index 0), then the two
        // entries without a figure, the empty one (2) before the fresh one holding nullopt (5).
        const QList<ProbeResult> results{{300, ProbeSource::fresh},
                                         {100, ProbeSource::fresh},
                                         {},
                                         {100, ProbeSource::beforeConnection},
                                         {50, ProbeSource::fresh},
                                         {std::nullopt, ProbeSource::fresh}};
        QCOMPARE(LocationProber::rankOrder(results), (QList<qsizetype>{4, 1, 3, 0, 2, 5}));
    }

    void ranksTheFastestWithinOneSweep() {
        // A duration answers after that long and nullopt never answers; the entry with the second
        // field set answers in 5 ms, yet the full ranking below puts it among those without a
        // figure.
        connector.script = {{"slow", Answer{300ms}},
                            {"fast", Answer{20ms}},
                            {"silent", Answer{std::nullopt}},
                            {"refusing", Answer{5ms, true}},
                            {"middle", Answer{100ms}}};
        LocationProber prober(*service, 8, 2000ms);
        QList<LocationItem> list{node("slow"), node("silent"), node("fast"), node("refusing"),
                                 node("middle")};
        // A count of 3 returns only the three that answered, fastest first; -1 returns every
        // location, with the two that have no figure last, in their list order.
        QCOMPARE(ids(hc::waitFor(prober.rankFastest(list, 3))), (QStringList{"fast", "middle", "slow"}));
        QCOMPARE(ids(hc::waitFor(prober.rankFastest(list, -1))),
                 (QStringList{"fast", "middle", "slow", "silent", "refusing"}));
    }

    void concurrencyIsBounded_data() {
        QTest::addColumn<int>("concurrency");
        QTest::addColumn<int>("targets");
        QTest::newRow("default, many targets") << LocationProber::kConcurrency << 30;
        QTest::newRow("fewer targets than slots") << 8 << 3;
        QTest::newRow("one at a time") << 1 << 4;
    }
    void concurrencyIsBounded() {
        QFETCH(int, concurrency);
        QFETCH(int, targets);
        for (const LocationItem& location : nodes(targets))
            connector.script.insert(location.id, Answer{20ms});
        LocationProber prober(*service, concurrency, 5000ms);
        const QList<ProbeResult> results = hc::waitFor(prober.probeAll(nodes(targets)));
        QCOMPARE(results.size(), targets);
        for (const ProbeResult& result : results)
            QCOMPARE(result, (ProbeResult{20, ProbeSource::fresh}));
        // With every answer taking 20 ms, the peak number running at once must reach the slot
        // count but never pass it, or equal the target count when that is smaller, e.g. 3 for
        // eight slots and three targets.
        QCOMPARE(connector.mostRunning, std::min(concurrency, targets));
        // Each target is connected exactly once.
        QCOMPARE(connector.calls.size(), targets);
    }

    // A sweep's share of the cap shortens each probe's time-out, unless the floor or
    // the location's own time-out says otherwise; the answers are quick, so nothing
    // waits for these durations.
    void eachProbeGetsItsShareOfTheCap_data() {
        QTest::addColumn<int>("targets");
        QTest::addColumn<int>("concurrency");
        QTest::addColumn<int>("capMs");
        QTest::addColumn<int>("floorMs");
        QTest::addColumn<int>("ownMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("usedMs");
        // The rows fit limit = max(floor, cap / rounds), where rounds = targets / concurrency
        // rounded up, and the time-out used is the smaller of that limit and the location's own: 9
        // targets on 8 slots is 2 rounds, 4000 / 2 = 2000; 50 on 8 is 7 rounds, 4000 / 7 = 571;
        // 200 on 8 is 25 rounds, 160, raised to the 500 floor; 4 on one slot is 600 / 4 = 150.
        QTest::newRow("one round: the whole cap") << 8 << 8 << 4000 << 500 << 4000 << 4000 << 4000;
        QTest::newRow("two rounds: half each") << 9 << 8 << 4000 << 500 << 4000 << 2000 << 2000;
        QTest::newRow("fifty targets") << 50 << 8 << 4000 << 500 << 4000 << 571 << 571;
        QTest::newRow("the floor holds") << 200 << 8 << 4000 << 500 << 4000 << 500 << 500;
        // The own 1500 ms is below the 2000 ms share, so 1500 is used while probeLimit still
        // reports 2000.
        QTest::newRow("own time-out shorter") << 16 << 8 << 4000 << 500 << 1500 << 2000 << 1500;
        QTest::newRow("one slot") << 4 << 1 << 600 << 50 << 4000 << 150 << 150;
    }
    void eachProbeGetsItsShareOfTheCap() {
        QFETCH(int, targets);
        QFETCH(int, concurrency);
        QFETCH(int, capMs);
        QFETCH(int, floorMs);
        QFETCH(int, ownMs);
        LocationProber prober(*service, concurrency, std::chrono::milliseconds(capMs),
                              std::chrono::milliseconds(floorMs));
        // probeLimit is checked on its own before any probe runs; the loop below checks what each
        // connection actually received.
        QTEST(int(prober.probeLimit(targets).count()), "limitMs");

        QList<LocationItem> list;
        for (int i = 0; i < targets; ++i)
            list << node(QStringLiteral("n") + QString::number(i), ownMs);
        hc::waitFor(prober.probeAll(list));
        // One recorded time-out per target means every target was connected once.
        QCOMPARE(connector.timeouts.size(), targets);
        for (const std::chrono::milliseconds timeout : std::as_const(connector.timeouts))
            QTEST(int(timeout.count()), "usedMs");
    }

    // Silent targets at the head of the list give up their slots at their share of
    // the cap, so a fast one behind them is still probed and ranked first.
    void silentTargetsFirstDoNotStarveTheRest_data() {
        QTest::addColumn<int>("silent");
        QTest::addColumn<int>("concurrency");
        QTest::newRow("eight silent, eight slots") << 8 << 8;
        QTest::newRow("ten silent, eight slots") << 10 << 8;
        QTest::newRow("sixteen silent, eight slots") << 16 << 8;
        QTest::newRow("three silent, one slot") << 3 << 1;
    }
    void silentTargetsFirstDoNotStarveTheRest() {
        QFETCH(int, silent);
        QFETCH(int, concurrency);
        QList<LocationItem> list = nodes(silent, QStringLiteral("silent"));
        for (const LocationItem& location : list)
            connector.script.insert(location.id, Answer{std::nullopt});
        list << node("fast");
        connector.script.insert("fast", Answer{10ms});
        // With a 600 ms cap and a 50 ms floor, eight silent targets plus the fast one on eight
        // slots is 2 rounds of 300 ms, so the silent ones free their slots at 300 ms and the fast
        // one still answers within the cap; sixteen silent is 3 rounds of 200 ms; three silent on
        // one slot is 4 rounds of 150 ms, 450 ms before the fast one starts.
        LocationProber prober(*service, concurrency, 600ms, 50ms);

        QCOMPARE(ids(hc::waitFor(prober.rankFastest(list, 1))), QStringList{"fast"});
        // Every silent target and the fast one are connected once each.
        QCOMPARE(connector.calls.size(), silent + 1);
    }

    // Targets that never answer do not hold the sweep beyond the cap, even when the
    // floor makes each probe longer than the cap: the running probes are aborted,
    // the rest never start, and what answered in time counts.
    void theCapAbortsWhatIsStillRunning() {
        QList<LocationItem> list = nodes(12, QStringLiteral("silent"));
        for (const LocationItem& location : list)
            connector.script.insert(location.id, Answer{std::nullopt});
        list.prepend(node("quick"));
        connector.script.insert("quick", Answer{10ms});
        // 13 targets on 8 slots is 2 rounds, 200 / 2 = 100 ms, raised to the 500 ms floor, which
        // is longer than the 200 ms cap.
        LocationProber prober(*service, 8, 200ms, 500ms);

        QElapsedTimer clock;
        clock.start();
        const QList<ProbeResult> results = hc::waitFor(prober.probeAll(list));
        // The bound leaves room for scheduling beyond the 200 ms cap while staying well under the
        // 500 ms probes of two full rounds.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(results[0], (ProbeResult{10, ProbeSource::fresh}));
        for (qsizetype i = 1; i < results.size(); ++i)
            QCOMPARE(results[i], ProbeResult{});
        // The quick target frees its slot at 10 ms, so a ninth target starts; eight silent probes
        // are running when the cap ends and all eight are aborted, none is left running, and the
        // four silent targets still queued are never connected, 9 calls in all.
        QCOMPARE(connector.aborted, 8);
        QCOMPARE(connector.running, 0);
        QCOMPARE(connector.calls.size(), 9);
    }

    void emptyListAnswersAtOnce() {
        LocationProber prober(*service);
        // An empty list resolves to an empty result without touching the connector.
        QVERIFY(hc::waitFor(prober.probeAll({})).isEmpty());
        QVERIFY(connector.calls.isEmpty());
    }

    // With the tunnel up the sweep makes no connection and ranks on the figures
    // from before it.
    void tunnelUpRanksOnEarlierFigures() {
        connector.script = {{"a", Answer{80ms}}, {"b", Answer{30ms}}};
        LocationProber prober(*service);
        // This first sweep, with the tunnel down, records 80 ms for a and 30 ms for b; the calls
        // are then cleared and the script set to 1 ms, so any fresh connection would show both in
        // the call list and in the figures.
        hc::waitFor(prober.probeAll({node("a"), node("b")}));
        connector.calls.clear();
        connector.script = {{"a", Answer{1ms}}, {"b", Answer{1ms}}};

        tunnelUp.set(true);
        const QList<ProbeResult> results = hc::waitFor(prober.probeAll({node("a"), node("b"), node("c")}));
        QVERIFY(connector.calls.isEmpty());
        // c never had an earlier figure, so it gets the empty result and ranks last.
        QCOMPARE(results, (QList<ProbeResult>{
                              {80, ProbeSource::beforeConnection}, {30, ProbeSource::beforeConnection}, {}}));
        QCOMPARE(ids(hc::waitFor(prober.rankFastest({node("a"), node("b"), node("c")}, 3))),
                 (QStringList{"b", "a", "c"}));
    }
};

QTEST_GUILESS_MAIN(TestLocationProber)
#include "tst_location_prober.moc"
