// ctest-label: unit
// The watchers and the recovery loop against a scripted tunnel, with injected time,
// network, interface and resume feeds.
#include "../../core/network/fake_connectivity_source.h"

#include "core/logging/app_logger.h"
#include "platform/resume_source.h"
#include "services/tunnel/tunnel_control.h"
#include "services/tunnel/tunnel_resilience.h"

#include <QElapsedTimer>
#include <QTest>

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;
using State = VpnNativeState;
using K = ConnectionKind;

namespace {

// A tunnel whose answers the test scripts. Probe answers are taken from a queue; with
// the queue empty the probe succeeds.
class ScriptedTunnel : public TunnelControl {
public:
    // Cleared by stepAside; engineRunning reports false from then on.
    bool running = true;
    // The engine counts as gone once the scripted probes are used up.
    bool endsWithScript = false;
    // The answer to hasLink. Setting it false shows that recovery refuses to begin without a link.
    bool link = true;
    // probe consumes it front first, and each false is one failed probe. With {false, true} the
    // first probe fails, the second passes, and every later probe passes.
    QList<bool> probeAnswers;
    // The same answer for every reload in a test; there is no queue.
    bool reloadAccepted = false;
    // Each restart takes the next entry (ok, time); with the list empty it fails at once.
    QList<std::pair<bool, std::chrono::milliseconds>> restarts;
    // probe, reload and restart append their names in call order, so a test can compare the exact
    // sequence. stepAside is counted in stepAsides instead.
    QStringList calls;
    // States the resilience publishes through the tunnel, in order.
    QList<State> published;
    // Milliseconds since construction at each restart call, taken before any scripted delay, so
    // the gaps between entries measure the pauses between attempts.
    QList<qint64> restartTimes;
    QElapsedTimer clock;
    // Set by stepAside, so the watchers see the engine gone.
    int stepAsides = 0;

    ScriptedTunnel() { clock.start(); }

    // With endsWithScript set, the engine reads as gone once the queue runs out; healthCount
    // relies on this to expect no probe after the scripted ones.
    bool engineRunning() const override { return running && !(endsWithScript && probeAnswers.isEmpty()); }
    bool hasLink() const override { return link; }
    QCoro::Task<std::optional<int>> probe() override {
        calls << "probe";
        // An empty queue counts as a pass; 42 is only the latency value a passing probe reports.
        const bool ok = probeAnswers.isEmpty() || probeAnswers.takeFirst();
        co_return ok ? std::optional<int>(42) : std::nullopt;
    }
    QCoro::Task<bool> reload() override {
        calls << "reload";
        co_return reloadAccepted;
    }
    QCoro::Task<bool> restart() override {
        calls << "restart";
        // Recorded before the list is checked, so a restart that fails at once still shows in
        // calls and restartTimes.
        restartTimes << clock.elapsed();
        if (restarts.isEmpty()) co_return false;
        const auto [ok, takes] = restarts.takeFirst();
        // A positive time suspends the coroutine through QCoro while other timers keep firing;
        // this is how an attempt is made to outlast attemptLimit.
        if (takes > 0ms) co_await QCoro::sleepFor(takes);
        co_return ok;
    }
    QCoro::Task<> stepAside() override {
        ++stepAsides;
        // Marked stopped before idle is published, so a watcher reacting to idle already sees the
        // engine gone.
        running = false;
        publish(State::idle);
        co_return;
    }
    void publish(State state) override { published << state; }
};

class FakeResumeSource : public ResumeSource {
public:
    // Emits resumed with the sleep gap in milliseconds.
    void resume(qint64 gapMs) { emit resumed(gapMs); }
};

// Durations a hundred times shorter than the product's, in the same proportions.
TunnelResilience::Settings shortSettings() {
    TunnelResilience::Settings settings;
    settings.healthPeriod = 1h; // the tests that need the timer set it
    settings.networkDebounce = 12ms;
    settings.networkQuiet = 150ms;
    settings.rivalPeriod = 20ms;
    // Four pauses for the gaps between five attempts.
    settings.pauses = {30ms, 60ms, 120ms, 200ms};
    settings.reloadSettle = 5ms;
    settings.restartGrace = 5ms;
    // Long enough for every scripted restart; theFirstResultWins lowers it to 80 ms.
    settings.attemptLimit = 2s;
    return settings;
}

// Counts lines containing the fragment, each line once, however often it holds the fragment.
int logCount(const QString& fragment) {
    int count = 0;
    for (const QString& line : AppLogger::lines())
        count += line.contains(fragment) ? 1 : 0;
    return count;
}

// An interface that is up with one address; the rival rows vary only the name and the tunnel kind.
NetworkInterfaceInfo interfaceUp(const QString& name, NetworkInterfaceInfo::Tunnel tunnel) {
    NetworkInterfaceInfo info;
    info.name = name;
    info.up = true;
    info.addresses = {QHostAddress(QStringLiteral("10.8.0.2"))};
    info.tunnel = tunnel;
    return info;
}

} // namespace

// Lets NetworkInterfaceInfo serve as a QTest data column type.
Q_DECLARE_METATYPE(NetworkInterfaceInfo)

class TestTunnelResilience : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ScriptedTunnel> m_tunnel;
    std::unique_ptr<FakeConnectivitySource> m_network;
    std::unique_ptr<FakeResumeSource> m_resume;
    // The injected clock; tests move it to place network reports against the quiet time. Timers
    // still run on real time.
    std::chrono::milliseconds m_now{0};

    std::unique_ptr<TunnelResilience> make(TunnelResilience::Settings settings = shortSettings()) {
        // TunnelResilience reads the time only through this callback, so the network quiet window
        // follows m_now rather than the wall clock.
        settings.now = [this] { return m_now; };
        // The tunnel and both feeds belong to the test and are replaced only in the next init,
        // after the local resilience object is gone.
        return std::make_unique<TunnelResilience>(*m_tunnel, std::move(settings), m_network.get(),
                                                  m_resume.get());
    }

private slots:
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        m_tunnel = std::make_unique<ScriptedTunnel>();
        m_network = std::make_unique<FakeConnectivitySource>();
        m_resume = std::make_unique<FakeResumeSource>();
        // The clock goes back to zero, so each test's quiet window starts afresh.
        m_now = 0ms;
    }

    // Pins the shipped defaults that shortSettings scales down.
    void productDurations() {
        const TunnelResilience::Settings settings;
        QCOMPARE(settings.healthPeriod, 20s);
        QCOMPARE(settings.networkDebounce, 1200ms);
        QCOMPARE(settings.networkQuiet, 15s);
        QCOMPARE(settings.rivalPeriod, 8s);
        QCOMPARE(settings.pauses, (std::array<std::chrono::milliseconds, 4>{3s, 6s, 12s, 20s}));
        QCOMPARE(settings.reloadSettle, 3s);
    }

    // failuresLeft is the failure count once the probes run out. In the second row two failures
    // are reset to 0 by a pass, and two more leave 2, below the threshold of three.
    void healthCount_data() {
        QTest::addColumn<QList<bool>>("probes");
        QTest::addColumn<bool>("recovers");
        QTest::addColumn<int>("failuresLeft");
        QTest::newRow("three failures in a row") << QList<bool>{false, false, false} << true << 0;
        QTest::newRow("two failures, then a good probe resets")
            << QList<bool>{false, false, true, false, false} << false << 2;
        QTest::newRow("good probes") << QList<bool>{true, true} << false << 0;
    }

    void healthCount() {
        QFETCH(QList<bool>, probes);
        QFETCH(bool, recovers);
        QFETCH(int, failuresLeft);
        TunnelResilience::Settings settings = shortSettings();
        // A 10 ms period runs all scripted probes well within QTRY's wait.
        settings.healthPeriod = 10ms;
        auto resilience = make(settings);
        m_tunnel->probeAnswers = probes;
        // Once the queue empties the engine counts as gone, so probing stops and the count can be
        // read.
        m_tunnel->endsWithScript = true;
        resilience->start();
        QTRY_COMPARE(m_tunnel->calls.count("probe"), probes.size());
        // The extra wait shows that no probe follows the last scripted one.
        QTest::qWait(30);
        QCOMPARE(m_tunnel->calls.count("probe"), probes.size());
        QCOMPARE(m_tunnel->published.contains(State::reconnecting), recovers);
        // When a recovery has begun the count is back at 0.
        QCOMPARE(resilience->healthFailures(), failuresLeft);
        QCOMPARE(logCount("[HC][warn] Tunnel health probe failed (3/3)"), recovers ? 1 : 0);
        // Only the failed probe that starts a recovery is a warning.
        QCOMPARE(logCount("[HC][warn] Tunnel health probe failed"), recovers ? 1 : 0);
        QCOMPARE(logCount("[HC] Automatic recovery starting (health check failed)"), recovers ? 1 : 0);
        // Stops any recovery still running before the test's tunnel is replaced.
        resilience->abortRecovery();
    }

    // After a resume a single probe decides: one failure starts recovery, a pass resets the count.
    void aResumeLeavesOneProbeToFail_data() {
        QTest::addColumn<bool>("probeAfterResume");
        QTest::addColumn<bool>("recovers");
        QTest::newRow("the probe fails: recovery") << false << true;
        QTest::newRow("the probe passes: the count resets") << true << false;
    }

    void aResumeLeavesOneProbeToFail() {
        QFETCH(bool, probeAfterResume);
        QFETCH(bool, recovers);
        auto resilience = make();
        m_tunnel->probeAnswers = {probeAfterResume};
        // Not watching: a resume changes nothing.
        m_resume->resume(25000);
        QVERIFY(m_tunnel->calls.isEmpty());

        resilience->start();
        // A 25400 ms gap is logged as 25s.
        m_resume->resume(25400);
        QCOMPARE(logCount("[HC] Resume from sleep detected (25s gap) — verifying tunnel"), 1);
        // The probe runs asynchronously after the resume, hence QTRY.
        QTRY_VERIFY(m_tunnel->calls.contains("probe"));
        QTRY_COMPARE(m_tunnel->published.contains(State::reconnecting), recovers);
        if (!recovers) QCOMPARE(resilience->healthFailures(), 0);
        resilience->abortRecovery();
    }

    // Reports arrive one debounce apart; the clock stands at each report's time.
    void networkChanges_data() {
        // baseline answers the first query; atMs sets m_now for each report; reports lists the
        // kinds each report carries; lastLog is the line finally expected.
        QTest::addColumn<QList<K>>("baseline");
        QTest::addColumn<QList<int>>("atMs");
        QTest::addColumn<QList<QList<K>>>("reports");
        QTest::addColumn<bool>("recovers");
        QTest::addColumn<QString>("lastLog");
        // At 100 ms the report falls within the 150 ms quiet time, so even a real change is
        // ignored.
        QTest::newRow("a real change within the quiet time")
            << QList<K>{K::ethernet} << QList<int>{100} << QList<QList<K>>{{K::wifi}} << false
            << "[HC] Network event ignored (wifi)";
        // other added to wifi brings no new physical kind, so nothing recovers.
        QTest::newRow("the same physical kinds again")
            << QList<K>{K::wifi} << QList<int>{500} << QList<QList<K>>{{K::wifi, K::other}} << false
            << "[HC] Network event ignored (wifi, other)";
        QTest::newRow("another physical network")
            << QList<K>{K::wifi} << QList<int>{500} << QList<QList<K>>{{K::ethernet}} << true
            << "[HC] Network change detected (ethernet)";
        QTest::newRow("one network more")
            << QList<K>{K::wifi} << QList<int>{500} << QList<QList<K>>{{K::wifi, K::ethernet}} << true
            << "[HC] Network change detected (wifi, ethernet)";
        // none alone means offline: recovery waits instead of starting.
        QTest::newRow("fully offline only waits")
            << QList<K>{K::wifi} << QList<int>{500} << QList<QList<K>>{{K::none}} << false
            << "[HC] Network reported fully offline — waiting for it to return before attempting recovery";
        // A list holding only other is treated as offline too.
        QTest::newRow("offline while the tunnel's own interface is still listed")
            << QList<K>{K::ethernet} << QList<int>{500} << QList<QList<K>>{{K::other}} << false
            << "[HC] Network reported fully offline — waiting for it to return before attempting recovery";
        // The empty report at 500 ms counts as offline. When wifi returns at 600 ms recovery
        // starts, even though it matches the baseline.
        QTest::newRow("back after offline, the same network")
            << QList<K>{K::wifi} << QList<int>{500, 600} << QList<QList<K>>{{}, {K::wifi}} << true
            << "[HC] Network change detected (wifi)";
    }

    void networkChanges() {
        QFETCH(QList<K>, baseline);
        QFETCH(QList<int>, atMs);
        QFETCH(QList<QList<K>>, reports);
        QFETCH(bool, recovers);
        QFETCH(QString, lastLog);
        auto resilience = make();
        // Reload accepted, so a recovery that starts finishes at once through reload and probe.
        m_tunnel->reloadAccepted = true;
        resilience->start();
        m_network->answerQuery(baseline);
        // Lets the baseline answer be taken in before any report arrives.
        QTest::qWait(5);
        for (qsizetype i = 0; i < reports.size(); ++i) {
            m_now = std::chrono::milliseconds(atMs[i]);
            emit m_network->kindsChanged(reports[i]);
            // 40 ms is longer than the 12 ms debounce, so each report is judged alone.
            QTest::qWait(40);
        }
        QTRY_VERIFY(AppLogger::lines().join('\n').contains(lastLog));
        QCOMPARE(m_tunnel->published.contains(State::reconnecting), recovers);
        if (recovers) QCOMPARE(logCount("Automatic recovery starting (network change)"), 1);
        resilience->abortRecovery();
    }

    void aBurstIsEvaluatedOnceForItsLastReport() {
        auto resilience = make();
        resilience->start();
        m_network->answerQuery({K::wifi});
        QTest::qWait(5);
        m_now = 1s;
        // Three reports within one debounce: only the last, wifi, is judged. It matches the
        // baseline, so one ignored line is logged and no state is published.
        emit m_network->kindsChanged({K::ethernet});
        emit m_network->kindsChanged({K::none});
        emit m_network->kindsChanged({K::wifi});
        QTest::qWait(60);
        // "Network" matches both the ignored and the detected lines, so exactly one judgement was
        // logged.
        QCOMPARE(logCount("Network"), 1);
        QCOMPARE(logCount("[HC] Network event ignored (wifi)"), 1);
        QVERIFY(m_tunnel->published.isEmpty());
    }

    // Without a baseline the first report becomes the baseline and is ignored; the second differs
    // from it and counts as a change.
    void noBaselineYetIgnoresTheFirstReport() {
        auto resilience = make();
        resilience->start(); // the query is never answered
        m_now = 1s;
        emit m_network->kindsChanged({K::ethernet});
        QTRY_COMPARE(logCount("[HC] Network event ignored (ethernet)"), 1);
        emit m_network->kindsChanged({K::wifi});
        QTRY_COMPARE(logCount("[HC] Network change detected (wifi)"), 1);
        resilience->abortRecovery();
    }

    void fiveAttemptsWithGrowingPausesThenFailed() {
        TunnelResilience::Settings settings = shortSettings();
        // A first pause of 1000 ms makes the gap after attempt 1 easy to measure. No restart is
        // scripted, so each of the five attempts fails at once.
        settings.pauses = {1000ms, 30ms, 60ms, 90ms};
        auto resilience = make(settings);
        resilience->beginRecovery("health check failed");
        QTRY_VERIFY_WITH_TIMEOUT(!resilience->isRecovering(), 5000);
        QCOMPARE(m_tunnel->published, (QList<State>{State::reconnecting, State::failed}));
        QCOMPARE(m_tunnel->calls.count("restart"), 5);
        const QList<qint64>& at = m_tunnel->restartTimes;
        const QList<qint64> pauses{1000, 30, 60, 90};
        for (int i = 0; i < 4; ++i)
            // Coarse timers may fire up to 5 % early.
            QVERIFY2(at[i + 1] - at[i] >= pauses[i] * 95 / 100 - 2,
                     qPrintable(QString::number(at[i + 1] - at[i])));
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(logCount(QString("[HC] Recovery attempt %1/5 (health check failed)").arg(i)), 1);
        // The retry wait is logged in whole seconds: 1000 ms shows as 1s, and the 90 ms pause
        // after attempt 4 shows as 0s.
        QCOMPARE(logCount("[HC][warn] Recovery attempt 1 failed (health check failed), retrying in 1s"), 1);
        QCOMPARE(logCount("[HC][warn] Recovery attempt 4 failed (health check failed), retrying in 0s"), 1);
        // No retry line follows the last attempt; the exhaustion line takes its place.
        QCOMPARE(logCount("Recovery attempt 5 failed"), 0);
        QCOMPARE(
            logCount(
                "[HC][error] Automatic recovery exhausted retries (health check failed) — surfacing failure"),
            1);
    }

    // Exhaustion publishes failed and stops the watchers, but never tells the tunnel to stop, so
    // running stays true.
    void exhaustionStopsTheWatchersButNotTheEngine() {
        auto resilience = make();
        resilience->start();
        resilience->beginRecovery("health check failed");
        QTRY_VERIFY_WITH_TIMEOUT(m_tunnel->published.contains(State::failed), 5000);
        QVERIFY(!resilience->isWatching());
        QVERIFY(m_tunnel->running);
    }

    // The rows show the order of steps. After a health or network reason a reload comes first, and
    // a probe checks it; a refused reload or a failing probe leads to a restart in the same
    // attempt. After an engine exit the reload is skipped, and a restart counts only when the
    // probe after it passes.
    void whatEachAttemptTries_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("reloadAccepted");
        QTest::addColumn<QList<bool>>("probes");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("successLog");
        QTest::newRow("a reload that mends")
            << "health check failed" << true << QList<bool>{true} << QStringList{"reload", "probe"}
            << "[HC] Recovery via Clash API reload succeeded";
        QTest::newRow("a reload accepted, the probe still failing: restart in the same attempt")
            << "network change" << true << QList<bool>{false, true}
            << QStringList{"reload", "probe", "restart", "probe"}
            << "[HC] Automatic recovery succeeded on attempt 1 (network change)";
        QTest::newRow("a reload refused")
            << "health check failed" << false << QList<bool>{true}
            << QStringList{"reload", "restart", "probe"}
            << "[HC] Automatic recovery succeeded on attempt 1 (health check failed)";
        QTest::newRow("after the engine's own exit: straight to a restart")
            << "sing-box exited unexpectedly" << true << QList<bool>{true} << QStringList{"restart", "probe"}
            << "[HC] Automatic recovery succeeded on attempt 1 (sing-box exited unexpectedly)";
        QTest::newRow("a restart that comes up but carries nothing is no success")
            << "health check failed" << false << QList<bool>{false, true}
            << QStringList{"reload", "restart", "probe", "reload", "restart", "probe"}
            << "[HC] Automatic recovery succeeded on attempt 2 (health check failed)";
    }

    void whatEachAttemptTries() {
        QFETCH(QString, reason);
        QFETCH(bool, reloadAccepted);
        QFETCH(QList<bool>, probes);
        QFETCH(QStringList, calls);
        QFETCH(QString, successLog);
        auto resilience = make();
        m_tunnel->reloadAccepted = reloadAccepted;
        m_tunnel->probeAnswers = probes;
        // Two good restarts, enough for the row that needs a second attempt.
        m_tunnel->restarts = {{true, 0ms}, {true, 0ms}};
        resilience->beginRecovery(reason);
        QTRY_VERIFY(!resilience->isRecovering());
        QCOMPARE(m_tunnel->calls, calls);
        // A failed first attempt publishes nothing beyond the single reconnecting.
        QCOMPARE(m_tunnel->published, (QList<State>{State::reconnecting, State::connected}));
        QCOMPARE(logCount(successLog), 1);
    }

    void theEnginesExitStopsTheWatchersAndRecovers() {
        auto resilience = make();
        resilience->start();
        resilience->startRivalWatch();
        m_tunnel->restarts = {{true, 0ms}};
        // Both watchers stop synchronously, before the recovery's restart runs.
        resilience->engineExited();
        QVERIFY(!resilience->isWatching());
        QVERIFY(!resilience->isRivalWatchRunning());
        QTRY_COMPARE(m_tunnel->published, (QList<State>{State::reconnecting, State::connected}));
        QCOMPARE(logCount("[HC] Automatic recovery starting (sing-box exited unexpectedly)"), 1);
    }

    void aSecondReasonWhileRecoveringIsOnlyLogged() {
        auto resilience = make();
        // A 100 ms restart keeps the first recovery running when the second reason arrives.
        m_tunnel->restarts = {{true, 100ms}};
        resilience->beginRecovery("health check failed");
        resilience->beginRecovery("network change");
        QCOMPARE(logCount("[HC] Recovery already in progress, ignoring: network change"), 1);
        QTRY_VERIFY(!resilience->isRecovering());
        QCOMPARE(m_tunnel->published.count(State::reconnecting), 1);
    }

    void withoutALinkNothingRecovers() {
        auto resilience = make();
        m_tunnel->link = false;
        // Without a link, beginRecovery neither publishes nor starts.
        resilience->beginRecovery("health check failed");
        QTest::qWait(20);
        QVERIFY(m_tunnel->published.isEmpty());
        QVERIFY(!resilience->isRecovering());
    }

    // The watchdog gives up on a hanging attempt; its late result is not heard.
    void theFirstResultWins() {
        TunnelResilience::Settings settings = shortSettings();
        // 80 ms against a 300 ms first restart: the watchdog moves on to attempt 2, whose instant
        // restart and probe succeed.
        settings.attemptLimit = 80ms;
        auto resilience = make(settings);
        m_tunnel->restarts = {{true, 300ms}, {true, 0ms}};
        resilience->beginRecovery("sing-box exited unexpectedly");
        QTRY_VERIFY(!resilience->isRecovering());
        QCOMPARE(logCount("[HC][warn] Recovery attempt 1 gave no result in time"), 1);
        QCOMPARE(logCount("[HC] Automatic recovery succeeded on attempt 2 (sing-box exited unexpectedly)"),
                 1);
        QTest::qWait(400); // attempt 1's restart comes back
        QCOMPARE(m_tunnel->published, (QList<State>{State::reconnecting, State::connected}));
        // Only attempt 2's probe ran; the late result of attempt 1 led to no probe and no second
        // connected state.
        QCOMPARE(m_tunnel->calls.count("probe"), 1);
    }

    void aDisconnectEndsRecoverySilently_data() {
        QTest::addColumn<int>("abortAfterMs");
        // 20 ms falls within the first 100 ms restart; 180 ms falls in the 200 ms pause after that
        // restart has failed.
        QTest::newRow("during a restart") << 20;
        QTest::newRow("during a pause") << 180;
    }

    void aDisconnectEndsRecoverySilently() {
        QFETCH(int, abortAfterMs);
        TunnelResilience::Settings settings = shortSettings();
        settings.pauses[0] = 200ms;
        auto resilience = make(settings);
        // The first restart fails after 100 ms and the second would succeed; the abort must keep
        // the second from ever running or being reported.
        m_tunnel->restarts = {{false, 100ms}, {true, 100ms}};
        resilience->beginRecovery("sing-box exited unexpectedly");
        QTest::qWait(abortAfterMs);
        resilience->abortRecovery();
        QVERIFY(!resilience->isRecovering());
        const qsizetype restarts = m_tunnel->calls.count("restart");
        QTest::qWait(400);
        // Only the first reconnecting: the abort publishes no idle, failed or connected.
        QCOMPARE(m_tunnel->published, QList<State>{State::reconnecting});
        // The count taken right after the abort must not grow.
        QCOMPARE(m_tunnel->calls.count("restart"), restarts);
        QCOMPARE(m_tunnel->calls.count("probe"), 0);
        QCOMPARE(logCount("Automatic recovery succeeded"), 0);
        QCOMPARE(logCount("exhausted"), 0);
    }

    void aRivalVpnMakesTheTunnelStepAside_data() {
        QTest::addColumn<NetworkInterfaceInfo>("listed");
        QTest::addColumn<bool>("stepsAside");
        QTest::newRow("a tun device") << interfaceUp("tun0", NetworkInterfaceInfo::Tunnel::tunTap) << true;
        // An interface with the client's own device name is no rival, even though it is a tun
        // device.
        QTest::newRow("our own device")
            << interfaceUp("halcyrene", NetworkInterfaceInfo::Tunnel::tunTap) << false;
    }

    void aRivalVpnMakesTheTunnelStepAside() {
        QFETCH(NetworkInterfaceInfo, listed);
        QFETCH(bool, stepsAside);
        auto resilience = make();
        m_network->listed = {listed};
        resilience->startRivalWatch();
        // 100 ms covers several 20 ms rival polls, yet stepAside is expected at most once.
        QTest::qWait(100);
        QCOMPARE(m_tunnel->stepAsides, stepsAside ? 1 : 0);
        QCOMPARE(
            logCount("[HC][warn] Another VPN adapter detected while connected — disconnecting to avoid two "
                     "tunnels racing for the default route"),
            stepsAside ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestTunnelResilience)
#include "tst_tunnel_resilience.moc"
