// ctest-label: unit
#include "services/tunnel/singbox_config.h"

#include "links/share_link.h"
#include "links/sing_box_proxy.h"
#include "links/unsupported_by_engine_exception.h"

#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {
const char kVlessReality[] =
    "vless://6ba7b810-9dad-11d1-80b4-00c04fd430c8@203.0.113.10:443?type=tcp&security=reality"
    "&pbk=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&sid=6ba85179e30d4fc2&fp=chrome&sni=www.example.com"
    "&flow=xtls-rprx-vision#Frankfurt";
const char kWireguard[] =
    "wireguard://AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8@162.159.192.1:2408"
    "?publickey=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&address=172.16.0.2&mtu=1280#WARP";
const char kTrojan[] = "trojan://p%40ss@tr.example.com:443?sni=tr.example.com&type=ws&path=/t#Trojan";
const char kShadowsocks[] = "ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.4:8388#SS";

// Names are looked up through the tunnel; only the proxy server's own name goes to the
// system's resolver, directly.
const char kDns[] = R"({"servers":[{"type":"https","tag":"remote","server":"1.1.1.1","detour":"proxy"},)"
                    R"({"type":"local","tag":"bootstrap"}],"final":"remote","strategy":"prefer_ipv4"})";
const char kRoute[] =
    R"({"rules":[{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"}],)"
    R"("auto_detect_interface":true,"final":"proxy","default_domain_resolver":"bootstrap"})";

QStringList keysOf(const ordered_json& object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

QString dump(const ordered_json& json) {
    return QString::fromStdString(json.dump());
}

ordered_json documentFor(const char* link, const ClashApiEndpoint& clash = {}) {
    return singBoxConfigFor(links::ShareLink::parse(link), clash);
}
} // namespace

class TestSingBoxConfig : public QObject {
    Q_OBJECT
private slots:
    void placesTheProxyByKind_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("topLevelKeys");
        QTest::addColumn<int>("outboundCount");
        QTest::newRow("vless reality")
            << QString(kVlessReality)
            << QStringList{"log", "dns", "inbounds", "outbounds", "route", "experimental"} << 2;
        QTest::newRow("trojan") << QString(kTrojan)
                                << QStringList{"log", "dns", "inbounds", "outbounds", "route", "experimental"}
                                << 2;
        QTest::newRow("shadowsocks") << QString(kShadowsocks)
                                     << QStringList{"log",       "dns",   "inbounds",
                                                    "outbounds", "route", "experimental"}
                                     << 2;
        QTest::newRow("wireguard") << QString(kWireguard)
                                   << QStringList{"log",       "dns",   "inbounds",    "endpoints",
                                                  "outbounds", "route", "experimental"}
                                   << 1;
    }

    void placesTheProxyByKind() {
        QFETCH(QString, link);
        QFETCH(QStringList, topLevelKeys);
        QFETCH(int, outboundCount);
        const links::ShareLink parsed = links::ShareLink::parse(link.toStdString());
        const links::SingBoxProxy proxy = links::SingBoxProxy::fromLink(parsed);
        const ordered_json document = singBoxConfigFor(parsed);

        QCOMPARE(keysOf(document), topLevelKeys);
        const ordered_json& outbounds = document["outbounds"];
        QCOMPARE(int(outbounds.size()), outboundCount);
        QCOMPARE(dump(outbounds.back()), R"({"type":"direct","tag":"direct"})");
        if (proxy.isEndpoint()) {
            QCOMPARE(dump(document["endpoints"]), dump(ordered_json::array({proxy.outbound()})));
            QCOMPARE(dump(document["endpoints"][0]["type"]), R"("wireguard")");
        } else {
            // The proxy object goes in exactly as the outbound builder made it, first.
            QCOMPARE(dump(outbounds.front()), dump(proxy.outbound()));
        }
    }

    void fixedPartsAreExact() {
        const ordered_json document =
            documentFor(kVlessReality, ClashApiEndpoint{"127.0.0.1:47983", "s3cr3t"});
        // dump() keeps key order, so these comparisons check order as well as values.
        QCOMPARE(dump(document["log"]), R"({"level":"info","timestamp":true})");
        QCOMPARE(dump(document["dns"]), kDns);
        QCOMPARE(dump(document["inbounds"]),
                 R"([{"type":"tun","interface_name":"halcyrene","address":["172.19.0.1/30"],"mtu":1400,)"
                 R"("auto_route":true,"strict_route":true,"stack":"system"}])");
        QCOMPARE(dump(document["route"]), kRoute);
        QCOMPARE(dump(document["experimental"]),
                 R"({"clash_api":{"external_controller":"127.0.0.1:47983","secret":"s3cr3t"}})");
    }

    void clashApiFollowsTheEndpoint() {
        const ordered_json withoutSecret = documentFor(kTrojan, ClashApiEndpoint{"127.0.0.1:50123", {}});
        QCOMPARE(dump(withoutSecret["experimental"]),
                 R"({"clash_api":{"external_controller":"127.0.0.1:50123"}})");
        QCOMPARE(dump(documentFor(kTrojan)["experimental"]["clash_api"]["external_controller"]),
                 R"("127.0.0.1:47983")");
    }

    void onlyTheProxyDependsOnTheLink() {
        ordered_json first = documentFor(kVlessReality);
        ordered_json second = documentFor(kTrojan);
        first["outbounds"].erase(first["outbounds"].begin());
        second["outbounds"].erase(second["outbounds"].begin());
        QCOMPARE(dump(first), dump(second));
    }

    void dnsLeavesThroughTheProxy_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("vless, proxy by IP address") << QString(kVlessReality);
        QTest::newRow("trojan, proxy by host name") << QString(kTrojan);
        QTest::newRow("trojan, proxy by IP address")
            << "trojan://p%40ss@198.51.100.7:443?sni=tr.example.com#Trojan";
        QTest::newRow("vless, proxy by host name")
            << "vless://6ba7b810-9dad-11d1-80b4-00c04fd430c8@vl.example.com:443?type=ws&security=tls"
               "&sni=vl.example.com&path=/v";
        QTest::newRow("vmess")
            << "vmess://eyJ2IjoiMiIsImFkZCI6InZtLmV4YW1wbGUuY29tIiwicG9ydCI6IjQ0MyIsImlkIjoi"
               "NmJhN2I4MTAtOWRhZC0xMWQxLTgwYjQtMDBjMDRmZDQzMGM4IiwibmV0IjoidGNwIn0";
        QTest::newRow("shadowsocks") << QString(kShadowsocks);
        QTest::newRow("hysteria2") << "hy2://pw@hy.example.com:8443?sni=hy.example.com";
        QTest::newRow("tuic")
            << "tuic://6ba7b810-9dad-11d1-80b4-00c04fd430c8:pw@tu.example.com:8443?sni=s&alpn=h3";
        QTest::newRow("socks") << "socks5://dXNlcjpwYXNz@so.example.com:1080";
        QTest::newRow("http") << "http://user:pass@hp.example.com:8080";
        QTest::newRow("wireguard, an endpoint") << QString(kWireguard);
    }

    void dnsLeavesThroughTheProxy() {
        QFETCH(QString, link);
        const ordered_json document = documentFor(link.toUtf8().constData());
        QCOMPARE(dump(document["dns"]), kDns);
        QCOMPARE(dump(document["route"]), kRoute);
        // The detour names the link's proxy, wherever the document put it.
        const ordered_json& holder =
            document.contains("endpoints") ? document["endpoints"] : document["outbounds"];
        QCOMPARE(dump(holder[0]["tag"]), R"("proxy")");
    }

    void refusesWhatTheEngineCannotRun() {
        const auto link = links::ShareLink::parse(
            "vless://6ba7b810-9dad-11d1-80b4-00c04fd430c8@h.example:443?type=xhttp&path=/x");
        QVERIFY_THROWS_EXCEPTION(links::UnsupportedByEngineException, singBoxConfigFor(link));
    }
};

QTEST_GUILESS_MAIN(TestSingBoxConfig)
#include "tst_singbox_config.moc"
