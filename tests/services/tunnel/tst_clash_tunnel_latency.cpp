// ctest-label: integration
// The Clash API delay probe against the engine stand-in, which runs on the very
// document the client writes.
#include "engine_test_support.h"

#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "services/tunnel/singbox_config.h"
#include "services/tunnel/singbox_config_file.h"
#include "services/tunnel/singbox_vpn_adapter.h"

#include "links/share_link.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace engine_test;
using namespace std::chrono_literals;

class TestClashTunnelLatency : public QObject {
    Q_OBJECT
private:
    // Holds the config files written by startEngine for the life of the test object.
    QTemporaryDir m_temp;

    // Starts the stand-in on the client's own document; waits for its start line.
    bool startEngine(QProcess& engine, const ClashApiEndpoint& endpoint) {
        const auto link = links::ShareLink::parse("trojan://p%40ss@tr.example.com:443?sni=tr.example.com");
        const QString path = SingBoxConfigFile::write(m_temp.path(), singBoxConfigFor(link, endpoint));
        engine.start(standinPath(), {"run", "-c", path});
        QByteArray errors;
        QDeadlineTimer deadline(10000);
        // Reads stderr for up to 10 s until the start line appears, and gives up at once if the
        // process exits.
        while (!errors.contains("sing-box started") && !deadline.hasExpired()) {
            if (engine.state() == QProcess::NotRunning) return false;
            engine.waitForReadyRead(100);
            errors += engine.readAllStandardError();
        }
        return errors.contains("sing-box started");
    }

    void stop(QProcess& engine) {
        engine.terminate();
        engine.waitForFinished(5000);
    }

private slots:
    // The log is reset before each row, so the line count checks start from zero.
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
    }

    void readsTheDelay_data() {
        QTest::addColumn<QByteArray>("failure");
        QTest::addColumn<bool>("rightSecret");
        QTest::addColumn<int>("expected"); // 0: none
        QTest::addColumn<QString>("logged");
        QTest::newRow("answered") << QByteArray() << true << 42 << QString();
        QTest::newRow("wrong secret")
            << QByteArray() << false << 0
            << R"([HC] Tunnel health probe failed: status 401 {"message":"Unauthorized"})";
        QTest::newRow("503")
            << QByteArray("503") << true << 0
            << R"([HC] Tunnel health probe failed: status 503 {"message":"An error occurred in the delay test"})";
        QTest::newRow("504") << QByteArray("504") << true << 0
                             << R"([HC] Tunnel health probe failed: status 504 {"message":"Timeout"})";
        // A stall leaves no fixed message, so only the prefix is checked.
        QTest::newRow("stall") << QByteArray("stall") << true << 0 << "[HC] Tunnel health probe failed: ";
    }

    void readsTheDelay() {
        QFETCH(QByteArray, failure);
        QFETCH(bool, rightSecret);
        QFETCH(int, expected);
        QFETCH(QString, logged);
        ScriptedEnvironment env;
        if (!failure.isEmpty()) env.set("ENGINE_STANDIN_DELAY_FAILURE", failure);
        // Each row gets a fresh loopback port and a new secret.
        ClashApiEndpoint endpoint{controllerFor(freePort()), ClashApiEndpoint::generateSecret()};
        QProcess engine;
        QVERIFY(startEngine(engine, endpoint));
        // The secret changes only after the engine has started, so the probe sends one the engine
        // does not hold.
        if (!rightSecret) endpoint.secret = ClashApiEndpoint::generateSecret();

        QElapsedTimer clock;
        clock.start();
        // Even the stall row must give up within the 500 ms probe limit, well under the 3 s bound
        // checked next.
        const std::optional<int> delay = hc::waitFor(clashTunnelLatency(endpoint, 500ms));
        QVERIFY(clock.elapsed() < 3000);
        stop(engine);
        QCOMPARE(delay.value_or(0), expected);
        if (!logged.isEmpty()) {
            QCOMPARE(AppLogger::lines().size(), 1);
            QVERIFY2(AppLogger::lines().constFirst().contains(logged),
                     qPrintable(AppLogger::lines().constFirst()));
        }
        // No log line may contain the secret.
        for (const QString& line : AppLogger::lines())
            QVERIFY(!line.contains(endpoint.secret));
    }

    // Nothing listens on the fresh port, so the probe must return no delay and log the refused
    // connection once.
    void noEngineNoDelay() {
        const std::optional<int> delay =
            hc::waitFor(clashTunnelLatency(ClashApiEndpoint{controllerFor(freePort()), "x"}, 500ms));
        QVERIFY(!delay);
        QCOMPARE(AppLogger::lines().size(), 1);
        QVERIFY(
            AppLogger::lines().constFirst().contains("[HC] Tunnel health probe failed: Connection refused"));
    }
};

QTEST_GUILESS_MAIN(TestClashTunnelLatency)
#include "tst_clash_tunnel_latency.moc"
