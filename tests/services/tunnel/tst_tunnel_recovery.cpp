// ctest-label: integration
// The adapter keeping a tunnel alive against the engine stand-in, which a control
// folder scripts per launch: deaths, failing or hanging Clash API calls, refused ports.
#include "../../core/network/fake_connectivity_source.h"
#include "../../tools/engine_standin_control.h"
#include "engine_test_support.h"

#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "services/tunnel/singbox_vpn_adapter.h"

#include <QJsonArray>
#include <QTest>

using namespace engine_test;
using namespace std::chrono_literals;
using State = VpnNativeState;

namespace {

// The share link every connect in this file uses; its password part is percent-encoded.
const QString kTrojan = QStringLiteral("trojan://p%40ss@tr.example.com:443?sni=tr.example.com#Trojan");

// True when any line logged so far contains the fragment; a substring match, so log prefixes don't
// matter.
bool logHas(const QString& fragment) {
    const QStringList lines = AppLogger::lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& line) { return line.contains(fragment); });
}

} // namespace

class TestTunnelRecovery : public QObject {
    Q_OBJECT
private:
    // Recreated in init; cleanup checks its pid file for leftover engine processes before
    // releasing it.
    std::unique_ptr<EngineTestBed> m_bed;
    std::unique_ptr<EngineStandinControl> m_control;
    // Its interface list is cleared in init, so a rival added by one test doesn't reach the next.
    FakeConnectivitySource m_connectivity;

    // Every duration short; the health probe runs every 100 ms.
    std::unique_ptr<SingBoxVpnAdapter> makeAdapter() {
        SingBoxVpnAdapter::Settings settings = adapterSettings();
        // Each adapter gets a port that is free at that moment for its Clash API controller.
        settings.clashApiController = controllerFor(freePort());
        settings.readyTimeout = 5s;
        settings.stopGrace = 1s;
        settings.probeLimit = 300ms;
        settings.reloadLimit = 300ms;
        settings.resilience.healthPeriod = 100ms;
        settings.resilience.rivalPeriod = 50ms;
        // Four pauses between five attempts. A tunnel that never mends shows six launches: the one
        // from connect plus one restart per attempt.
        settings.resilience.pauses = {50ms, 50ms, 50ms, 50ms};
        settings.resilience.reloadSettle = 20ms;
        settings.resilience.restartGrace = 50ms;
        // The rival watch reads interfaces from this fake, so a test can add a rival while
        // connected.
        settings.connectivity = &m_connectivity;
        return std::make_unique<SingBoxVpnAdapter>(std::move(settings));
    }

    void connectTunnel(SingBoxVpnAdapter& adapter) {
        // Fails the test unless connect reports connected.
        QCOMPARE(hc::waitFor(adapter.connect(ConnectionProfile{kTrojan})), ConnectResult::connected);
    }

private slots:
    void init() {
        // Drops the previous bed before building the new one.
        m_bed.reset();
        m_bed = std::make_unique<EngineTestBed>();
        m_control = std::make_unique<EngineStandinControl>();
        m_connectivity.listed.clear();
    }

    void cleanup() {
        // Runs before the bed is released, because the check reads the bed's pid file.
        QVERIFY2(allGone(m_bed->pidFile), "an engine process was left behind");
        m_control.reset();
        m_bed.reset();
    }

    // The engine dies on its own: a restart, no reload, and no idle or failed in between.
    void anEngineThatDiesIsRestarted() {
        // Launch 1 dies 300 ms after start with code 2. The second launch has no entry, and the
        // test expects it to stay up.
        QVERIFY(m_control->setScript(
            {{"per_launch", QJsonArray{QJsonObject{{"die_after_ms", 300}, {"die_exit_code", 2}}}}}));
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        connectTunnel(*adapter);
        // Up to 10 s for four states; connected appears once from connect and once from the
        // restart.
        QTRY_COMPARE_WITH_TIMEOUT(log.states.size(), 4, 10000);
        QCOMPARE(log.states,
                 (QList<State>{State::connecting, State::connected, State::reconnecting, State::connected}));
        QCOMPARE(m_control->launches().size(), 2);
        QCOMPARE(m_control->launch(1)["exit_reason"].toString(), "scripted death");
        // No reload request: after the engine exits, recovery goes straight to a restart.
        QCOMPARE(m_control->requests("DELETE /connections"), 0);
        QVERIFY(logHas("[HC][warn] sing-box exited unexpectedly while connected (code 2)"));
        // Logged once the attempt's task has returned, a turn after "connected" is published.
        QTRY_VERIFY_WITH_TIMEOUT(
            logHas("[HC] Automatic recovery succeeded on attempt 1 (sing-box exited unexpectedly)"), 5000);
        QVERIFY(adapter->isProcessRunning());
        // Once recovery succeeds the health watch runs again.
        QVERIFY(adapter->resilience().isWatching());
        hc::waitFor(adapter->disconnect());
        // Disconnect publishes idle last.
        QCOMPARE(log.states.constLast(), State::idle);
    }

    // The first engine's Clash API fails in one way or another; three failed probes
    // start recovery, the reload doesn't mend it, a restart does.
    void aFailingTunnelIsReloadedThenRestarted_data() {
        // firstLaunch scripts only launch 1, and the restarted engine answers normally. reloads is
        // the number of DELETE /connections requests launch 1 should receive.
        QTest::addColumn<QJsonObject>("firstLaunch");
        QTest::addColumn<int>("reloads");
        QTest::newRow("delay test failed (503)") << QJsonObject{{"delay_answer", 503}} << 1;
        QTest::newRow("delay test timed out (504)") << QJsonObject{{"delay_answer", 504}} << 1;
        QTest::newRow("body invalid (400)") << QJsonObject{{"delay_answer", 400}} << 1;
        QTest::newRow("no such outbound (404)") << QJsonObject{{"delay_answer", 404}} << 1;
        QTest::newRow("the delay call hangs") << QJsonObject{{"delay_answer", "hang"}} << 1;
        QTest::newRow("a failed delay (0 ms)") << QJsonObject{{"delay_ms", 0}} << 1;
        QTest::newRow("the reload is refused too")
            << QJsonObject{{"delay_answer", 503}, {"connections_answer", 500}} << 1;
        // With the API port refused the reload cannot reach the engine, so launch 1 records no
        // reload request, yet the restart still mends the tunnel.
        QTest::newRow("the API port is closed, the engine runs") << QJsonObject{{"clash_api", "refuse"}} << 0;
    }

    void aFailingTunnelIsReloadedThenRestarted() {
        QFETCH(QJsonObject, firstLaunch);
        QFETCH(int, reloads);
        QVERIFY(m_control->setScript({{"per_launch", QJsonArray{firstLaunch}}}));
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        connectTunnel(*adapter);
        QTRY_COMPARE_WITH_TIMEOUT(log.states.size(), 4, 10000);
        QCOMPARE(log.states,
                 (QList<State>{State::connecting, State::connected, State::reconnecting, State::connected}));
        // Three failed probes 100 ms apart start recovery; only the third carries the 3/3 warning.
        QVERIFY(logHas("[HC][warn] Tunnel health probe failed (3/3)"));
        QVERIFY(logHas("[HC] Automatic recovery starting (health check failed)"));
        // Passing 1 counts only the requests that launch 1 received.
        QCOMPARE(m_control->requests("DELETE /connections", 1), reloads);
        // The reload is a DELETE /connections; no configuration PUT is sent.
        QCOMPARE(m_control->requests("PUT /configs"), 0);
        QVERIFY(logHas("[HC] Clash API reload unavailable or insufficient — falling back to a full "
                       "sing-box restart"));
        // Logged once the attempt's task has returned, a turn after "connected" is published.
        QTRY_VERIFY_WITH_TIMEOUT(
            logHas("[HC] Automatic recovery succeeded on attempt 1 (health check failed)"), 5000);
        QCOMPARE(m_control->launches().size(), 2);
        // The restart stopped the first engine; its end was not reported.
        QCOMPARE(m_control->launch(1)["exit_reason"].toString(), "stop signal");
        hc::waitFor(adapter->disconnect());
    }

    void aTunnelThatCannotBeMendedEndsFailed() {
        // A top-level key rather than per_launch, so every launch answers the delay test with 503
        // and no restart mends it.
        QVERIFY(m_control->setScript({{"delay_answer", 503}}));
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        connectTunnel(*adapter);
        QTRY_VERIFY_WITH_TIMEOUT(log.states.contains(State::failed), 20000);
        QCOMPARE(log.states,
                 (QList<State>{State::connecting, State::connected, State::reconnecting, State::failed}));
        // Six launches: one from connect and one restart in each of the five attempts, each
        // attempt also sending one reload.
        QCOMPARE(m_control->launches().size(), 6);
        QCOMPARE(m_control->requests("DELETE /connections"), 5);
        QVERIFY(logHas("[HC][error] Automatic recovery exhausted retries (health check failed) — surfacing "
                       "failure"));
        // The engine is left running, but nobody starts the same five attempts again.
        QVERIFY(adapter->isProcessRunning());
        // Several health periods pass with no new launch, because exhaustion stopped the watchers.
        QTest::qWait(500);
        QCOMPARE(m_control->launches().size(), 6);
        hc::waitFor(adapter->disconnect());
    }

    // The restart's engine is still starting when the user disconnects: it never comes up.
    void aDisconnectStopsARelaunchInFlight() {
        // Launch 1 dies after 300 ms; launch 2 holds its start line for 800 ms, leaving a window
        // in which the relaunch is still starting.
        QVERIFY(m_control->setScript({{"per_launch", QJsonArray{QJsonObject{{"die_after_ms", 300}},
                                                                QJsonObject{{"start_delay_ms", 800}}}}}));
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        connectTunnel(*adapter);
        // Waiting for the second launch makes the disconnect land on the relaunch rather than on
        // the first engine.
        QVERIFY(m_control->waitForLaunches(2, 10000));
        hc::waitFor(adapter->disconnect());
        // Every engine process must be gone within 3 s.
        QVERIFY(allGone(m_bed->pidFile, 3000));
        // A full second outlasts the 800 ms start delay, so a late connected state would show up
        // here.
        QTest::qWait(1000);
        QCOMPARE(log.states,
                 (QList<State>{State::connecting, State::connected, State::reconnecting, State::idle}));
        QCOMPARE(m_control->launches().size(), 2);
        // No start line recorded: the second engine never reported itself up.
        QVERIFY(m_control->launch(2)["start_line_ms"].isNull());
        QVERIFY(!adapter->resilience().isRecovering());
    }

    void anotherVpnMakesTheTunnelStepAside() {
        auto adapter = makeAdapter();
        StateLog log(*adapter);
        connectTunnel(*adapter);
        // An interface that is up, has an address and is a WireGuard tunnel counts as a rival.
        NetworkInterfaceInfo rival;
        rival.name = QStringLiteral("wg0");
        rival.up = true;
        rival.tunnel = NetworkInterfaceInfo::Tunnel::wireguard;
        rival.addresses = {QHostAddress(QStringLiteral("10.0.0.2"))};
        m_connectivity.listed = {rival};
        // The rival watch polls every 50 ms. The tunnel stops instead of reconnecting, so no
        // reconnecting state appears.
        QTRY_VERIFY_WITH_TIMEOUT(!adapter->isProcessRunning(), 5000);
        QTest::qWait(200);
        QCOMPARE(log.states, (QList<State>{State::connecting, State::connected, State::idle}));
        QVERIFY(logHas("[HC][warn] Another VPN adapter detected while connected"));
        // Stepping aside also ends the rival watch itself.
        QVERIFY(!adapter->resilience().isRivalWatchRunning());
    }
};

QTEST_GUILESS_MAIN(TestTunnelRecovery)
#include "tst_tunnel_recovery.moc"
