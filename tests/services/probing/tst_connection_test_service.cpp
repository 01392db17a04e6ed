// ctest-label: unit
#include "../../support/scripted_probe_connector.h"
#include "core/async/wait_for.h"
#include "services/probing/connection_test_service.h"
#include "services/probing/tcp_probe_connector.h"
#include "services/tunnel/tunnel_up_flag.h"

#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A location carrying a connection-test description; the id is host-port, e.g.
// "node.example.net-24431", and protocol and time-out stay empty unless given.
LocationItem described(const QString& host, qint64 port, std::optional<QString> protocol = std::nullopt,
                       std::optional<qint64> timeoutMs = std::nullopt) {
    LocationItem location;
    location.id = host + QLatin1Char('-') + QString::number(port);
    ConnectionTest test;
    test.host = host;
    test.port = port;
    test.protocol = std::move(protocol);
    test.timeoutMs = timeoutMs;
    location.connectionTest = test;
    return location;
}

// A custom location described only by a link.
LocationItem linked(const QString& link) {
    LocationItem location;
    location.id = QStringLiteral("custom");
    location.isCustom = true;
    location.link = link;
    return location;
}

// The expected target, written short.
std::optional<ProbeTarget> at(const QString& host, quint16 port) {
    return ProbeTarget{host, port};
}

// Base64 without trailing '=' padding, so the link parsing is fed unpadded text.
QString base64(const QByteArray& text) {
    return QString::fromLatin1(text.toBase64(QByteArray::OmitTrailingEquals));
}

} // namespace

// Each slot starts with a fresh scripted connector, the tunnel flag down and a new service built
// on both; the connector records the calls and time-outs the service asks for, and the flag is
// flipped to play the tunnel coming up.
class TestConnectionTestService : public QObject {
    Q_OBJECT

    ScriptedProbeConnector connector;
    TunnelUpFlag tunnelUp;
    std::unique_ptr<ConnectionTestService> service;

private slots:
    void init() {
        connector = ScriptedProbeConnector();
        tunnelUp.set(false);
        // A new service, so figures kept from probes in earlier slots are gone.
        service = std::make_unique<ConnectionTestService>(connector, tunnelUp);
    }

    // The server comes from the description, else from the link as the link parser
    // reads it: never from a second reading of the text.
    void pingTarget_data() {
        QTest::addColumn<LocationItem>("location");
        QTest::addColumn<std::optional<ProbeTarget>>("target");
        const QString uuid = QStringLiteral("0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11");
        const QString vmess =
            base64(R"({"add":"vm.example.net","port":8443,"id":"0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11"})");
        const QString vmessWithoutHost =
            base64(R"({"port":8443,"id":"0b6e4f8e-2f0a-4c2e-9d51-6f6b3f0e7a11"})");

        QTest::newRow("description") << described("node.example.net", 24431) << at("node.example.net", 24431);
        // A hysteria2 description gives no target, whatever the letter case.
        QTest::newRow("description, hysteria2")
            << described("h.example.net", 443, "hysteria2") << std::optional<ProbeTarget>();
        QTest::newRow("description, HYSTERIA2")
            << described("h.example.net", 443, "HYSTERIA2") << std::optional<ProbeTarget>();
        // A port of 0 in the description gives way to the link, and the trojan link without a port
        // gives 443.
        QTest::newRow("description without port falls back to the link") << [&] {
            LocationItem l = described("d.example.net", 0);
            l.link = "trojan://pw@t.example.net#T";
            return l;
        }() << at("t.example.net", 443);
        // 70000 does not fit a port number (at most 65535), and there is no link to fall back on.
        QTest::newRow("port out of range")
            << described("node.example.net", 70000) << std::optional<ProbeTarget>();
        QTest::newRow("vless") << linked("vless://" + uuid + "@v.example.net:8443?security=tls#DE")
                               << at("v.example.net", 8443);
        QTest::newRow("trojan without port")
            << linked("trojan://secret@t.example.net") << at("t.example.net", 443);
        // Ports taken when the link has none: 443 for trojan, 8388 for ss, 1080 for socks.
        QTest::newRow("ss without port")
            << linked("ss://" + base64("aes-128-gcm:pw") + "@s.example.net") << at("s.example.net", 8388);
        QTest::newRow("socks without port")
            << linked("socks://user:pw@p.example.net") << at("p.example.net", 1080);
        // Here the whole method:password@host:port part is Base64, and the target comes from the
        // decoded text.
        QTest::newRow("legacy ss: the decoded host, not the Base64 text")
            << linked("ss://" + base64("aes-128-gcm:pass@legacy.example.net:8389"))
            << at("legacy.example.net", 8389);
        // The vmess payload is Base64 JSON; "add" gives the host and the numeric "port" the port.
        QTest::newRow("vmess, port as a number")
            << linked("vmess://" + vmess + "#remark") << at("vm.example.net", 8443);
        // Without "add", or with a payload that is not Base64, there is no target.
        QTest::newRow("vmess without add")
            << linked("vmess://" + vmessWithoutHost) << std::optional<ProbeTarget>();
        QTest::newRow("vmess payload not Base64") << linked("vmess://%%%") << std::optional<ProbeTarget>();
        // hy2 and hysteria2 links give no target, as do text with no scheme and a location with
        // neither description nor link.
        QTest::newRow("hy2 link") << linked("hy2://pw@h.example.net:443") << std::optional<ProbeTarget>();
        QTest::newRow("HYSTERIA2 link")
            << linked("HYSTERIA2://pw@h.example.net:443") << std::optional<ProbeTarget>();
        QTest::newRow("not a link") << linked("h.example.net:443") << std::optional<ProbeTarget>();
        QTest::newRow("neither description nor link") << LocationItem() << std::optional<ProbeTarget>();
    }
    void pingTarget() {
        QFETCH(LocationItem, location);
        // QTEST compares with the row's "target" column.
        QTEST(ConnectionTestService::resolvePingTarget(location), "target");
    }

    void probeTimeout_data() {
        QTest::addColumn<std::optional<qint64>>("timeoutMs");
        QTest::addColumn<int>("used");
        // The own time-out is held between 1000 and 4000 ms: 200 becomes 1000, 10000 becomes 4000,
        // 2500 stays, and none gives 4000.
        QTest::newRow("below the floor") << std::optional<qint64>(200) << 1000;
        QTest::newRow("above the ceiling") << std::optional<qint64>(10000) << 4000;
        QTest::newRow("within") << std::optional<qint64>(2500) << 2500;
        QTest::newRow("absent") << std::optional<qint64>() << 4000;
    }
    void probeTimeout() {
        QFETCH(std::optional<qint64>, timeoutMs);
        const LocationItem location = described("node.example.net", 443, std::nullopt, timeoutMs);
        QTEST(int(ConnectionTestService::probeTimeout(location).count()), "used");
        hc::waitFor(service->testLocation(location));
        // The time-out handed to the connector on a real test equals the computed one; value(0)
        // reads the first call's.
        QTEST(int(connector.timeouts.value(0).count()), "used");
    }

    // A sweep's limit shortens the location's own time-out, even below its floor,
    // and never lengthens it.
    void limitShortensTheTimeout_data() {
        QTest::addColumn<std::optional<qint64>>("timeoutMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("used");
        // The time-out used is the smaller of the clamped own one and the limit: 2500 against 600
        // gives 600, against 3000 gives 2500; 200 clamps to 1000 but the limit of 300 wins; none
        // gives 4000 against 1200, so 1200.
        QTest::newRow("limit shorter") << std::optional<qint64>(2500) << 600 << 600;
        QTest::newRow("limit longer") << std::optional<qint64>(2500) << 3000 << 2500;
        QTest::newRow("limit below the floor") << std::optional<qint64>(200) << 300 << 300;
        QTest::newRow("no own time-out") << std::optional<qint64>() << 1200 << 1200;
    }
    void limitShortensTheTimeout() {
        QFETCH(std::optional<qint64>, timeoutMs);
        QFETCH(int, limitMs);
        const LocationItem location = described("node.example.net", 443, std::nullopt, timeoutMs);
        hc::waitFor(service->probe(location, {}, std::chrono::milliseconds(limitMs)));
        QTEST(int(connector.timeouts.value(0).count()), "used");
    }

    void noTargetMeansNoTraffic() {
        // No target: an empty result and no call to the connector.
        QCOMPARE(hc::waitFor(service->probe(described("h.example.net", 443, "Hysteria2"))), ProbeResult{});
        QVERIFY(connector.calls.isEmpty());
    }

    // While the tunnel is up nothing is probed: the figures from before it are
    // given, marked; a probe that was under way when it came up counts as such too.
    void noProbesThroughTheTunnel() {
        // a answers in 40 ms; b gets no answer within its 1000 ms.
        connector.script = {{"a.example.net", {40ms}}, {"b.example.net", {std::nullopt}}};
        const LocationItem a = described("a.example.net", 443, std::nullopt, 1000);
        const LocationItem b = described("b.example.net", 443, std::nullopt, 1000);
        const LocationItem c = described("c.example.net", 443);
        QCOMPARE(hc::waitFor(service->probe(a)), (ProbeResult{40, ProbeSource::fresh}));
        QCOMPARE(hc::waitFor(service->probe(b)), (ProbeResult{std::nullopt, ProbeSource::fresh}));

        connector.calls.clear();
        tunnelUp.set(true);
        // With the tunnel up, the last figures come back marked beforeConnection, b's failure
        // included; c, never probed, gives an empty result, testLocation reports a's 40, and none
        // of this reaches the connector.
        QCOMPARE(hc::waitFor(service->probe(a)), (ProbeResult{40, ProbeSource::beforeConnection}));
        QCOMPARE(hc::waitFor(service->probe(b)), (ProbeResult{std::nullopt, ProbeSource::beforeConnection}));
        QCOMPARE(hc::waitFor(service->probe(c)), ProbeResult{});
        QCOMPARE(hc::waitFor(service->testLocation(a)), std::optional(40));
        QVERIFY(connector.calls.isEmpty());

        tunnelUp.set(false);
        // The tunnel comes up 20 ms into a 60 ms probe: the result is the earlier 40, marked, not
        // the 60 the probe would have given.
        connector.script.insert("a.example.net", {60ms});
        auto probing = service->probe(a);
        QTimer::singleShot(20ms, &tunnelUp, [this] { tunnelUp.set(true); });
        QCOMPARE(hc::waitFor(std::move(probing)), (ProbeResult{40, ProbeSource::beforeConnection}));
    }

    void measurePrefersTheTunnelDelay_data() {
        QTest::addColumn<bool>("tunnelToItUp");
        QTest::addColumn<std::optional<int>>("tunnelDelay");
        QTest::addColumn<std::optional<int>>("measured");
        // The tunnel's own delay is taken only when the tunnel to that location is up and the
        // engine gives a figure; otherwise the TCP probe's 15 ms.
        QTest::newRow("tunnel up, engine answers") << true << std::optional(120) << std::optional(120);
        QTest::newRow("tunnel up, engine silent: TCP probe")
            << true << std::optional<int>() << std::optional(15);
        QTest::newRow("no tunnel: TCP probe") << false << std::optional(120) << std::optional(15);
    }
    void measurePrefersTheTunnelDelay() {
        QFETCH(bool, tunnelToItUp);
        QFETCH(std::optional<int>, tunnelDelay);
        connector.script = {{"a.example.net", {15ms}}};
        // The tunnel latency source here is a coroutine that returns the row's delay.
        service->setTunnelLatency(
            [tunnelDelay]() -> QCoro::Task<std::optional<int>> { co_return tunnelDelay; });
        QTEST(hc::waitFor(service->measure(described("a.example.net", 443), tunnelToItUp)), "measured");
    }

    // The real connector on loopback: a listener answers, a closed port does not, and
    // an abort wins over a connection that would have succeeded.
    void tcpConnector() {
        QTcpServer listener;
        // Listens on a free loopback port chosen by the system.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        TcpProbeConnector tcp;
        const std::optional<int> open =
            hc::waitFor(tcp.connectTime("127.0.0.1", listener.serverPort(), 1000ms, CancelToken()));
        // A connection to the listening port succeeds with a time under the 1000 ms limit.
        QVERIFY(open && *open >= 0 && *open < 1000);

        // A port taken and then released, so nothing listens there and the connection gives no
        // time.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closed.serverPort();
        closed.close();
        QCOMPARE(hc::waitFor(tcp.connectTime("127.0.0.1", closedPort, 1000ms, CancelToken())), std::nullopt);

        CancelToken abort;
        auto attempt = tcp.connectTime("127.0.0.1", listener.serverPort(), 1000ms, abort);
        // Cancelling before the attempt is awaited gives no time although the port is open.
        abort.cancel();
        QCOMPARE(hc::waitFor(std::move(attempt)), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestConnectionTestService)
#include "tst_connection_test_service.moc"
