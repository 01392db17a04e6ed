// ctest-label: unit
#include "core/models/access_grant.h"
#include "core/models/record_format_error.h"
#include "core/models/vpn_config_response.h"

#include <QJsonDocument>

#include "../../support/json_object.h"
#include <QtTest>

using namespace Qt::StringLiterals;

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestVpnConfigResponse : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void wrongTypesFail_data();
    void wrongTypesFail();
    void wireguard();
    void vless();
    void accessGrant_data();
    void accessGrant();
};

void TestVpnConfigResponse::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("configStatus");
    QTest::addColumn<QVariant>("connectionUrl");
    QTest::addColumn<bool>("hasWireguard");
    QTest::addColumn<bool>("hasVless");
    QTest::addColumn<bool>("hasRoutingPolicy");
    QTest::addColumn<bool>("ready");
    QTest::newRow("empty object is pending")
        << "{}"_ba << u"pending_runtime_config"_s << QVariant() << false << false << false << false;
    QTest::newRow("ready with a connection url and no wireguard")
        << R"({"config_status": "ready", "connection_url": "vless://u@h:443?security=tls"})"_ba << u"ready"_s
        << QVariant(u"vless://u@h:443?security=tls"_s) << false << false << false << true;
    QTest::newRow("ready with an empty url is not ready")
        << R"({"config_status": "ready", "connection_url": ""})"_ba << u"ready"_s << QVariant(QString())
        << false << false << false << false;
    QTest::newRow("ready in capitals is not ready")
        << R"({"config_status": "READY", "connection_url": "vless://x"})"_ba << u"READY"_s
        << QVariant(u"vless://x"_s) << false << false << false << false;
    QTest::newRow("pending with a url is not ready")
        << R"({"config_status": "pending_runtime_config", "connection_url": "vless://x"})"_ba
        << u"pending_runtime_config"_s << QVariant(u"vless://x"_s) << false << false << false << false;
    QTest::newRow("ready with a usable wireguard peer")
        << R"({"config_status": "ready", "wireguard": {"peer": {"public_key": "pk", "endpoint": "h:51820"}}})"_ba
        << u"ready"_s << QVariant() << true << false << false << true;
    QTest::newRow("peer without endpoint is not usable")
        << R"({"config_status": "ready", "wireguard": {"peer": {"public_key": "pk"}}})"_ba << u"ready"_s
        << QVariant() << true << false << false << false;
    QTest::newRow("peer with empty key is not usable")
        << R"({"config_status": "ready", "wireguard": {"peer": {"public_key": "", "endpoint": "e"}}})"_ba
        << u"ready"_s << QVariant() << true << false << false << false;
    QTest::newRow("members of other types are none")
        << R"({"wireguard": "wg", "vless": [], "routing_policy": "direct"})"_ba << u"pending_runtime_config"_s
        << QVariant() << false << false << false << false;
    QTest::newRow("vless and routing policy kept")
        << R"({"config_status": 1, "vless": {"server": "h"}, "routing_policy": {"mode": "all"}})"_ba << u"1"_s
        << QVariant() << false << true << true << false;
    QTest::newRow("members checked but not kept")
        << R"({"grant": {"id": "g", "node_id": 3, "protocol": "vless", "desired_revision": "x",
               "revoked_reason": null},
               "node": {"node_code": "n", "connection_test": {"host": "h"}}, "location": {"country": "DE"},
               "device": {"id": "d"}, "config_version": "2", "share_url": null, "raw_config": "[Interface]",
               "warnings": ["w", 1], "bytes_up": "x", "bytes_down": 1.5, "config_status": "ready",
               "connection_url": "vless://x"})"_ba
        << u"ready"_s << QVariant(u"vless://x"_s) << false << false << false << true;
    QTest::newRow("null checked members")
        << R"({"grant": null, "node": null, "location": null, "device": null,
        "warnings": null, "connection_url": null})"_ba
        << u"pending_runtime_config"_s << QVariant() << false << false << false << false;
}

void TestVpnConfigResponse::read() {
    QFETCH(QByteArray, json);
    QFETCH(QString, configStatus);
    QFETCH(QVariant, connectionUrl);
    QFETCH(bool, hasWireguard);
    QFETCH(bool, hasVless);
    QFETCH(bool, hasRoutingPolicy);
    QFETCH(bool, ready);
    const VpnConfigResponse response = VpnConfigResponse::fromJson(parseObject(json));
    QCOMPARE(response.configStatus, configStatus);
    QCOMPARE(response.connectionUrl ? QVariant(*response.connectionUrl) : QVariant(), connectionUrl);
    QCOMPARE(response.wireguard.has_value(), hasWireguard);
    QCOMPARE(response.vless.has_value(), hasVless);
    QCOMPARE(response.routingPolicy.has_value(), hasRoutingPolicy);
    QCOMPARE(response.isReady(), ready);
    QCOMPARE(response.hasUsableVless(), connectionUrl.isValid() && !connectionUrl.toString().isEmpty());
}

void TestVpnConfigResponse::wrongTypesFail_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::newRow("connection url number") << R"({"connection_url": 5})"_ba << u"connection_url"_s;
    QTest::newRow("grant not an object") << R"({"grant": "g"})"_ba << u"grant"_s;
    QTest::newRow("grant reason number") << R"({"grant": {"revoked_reason": 3}})"_ba << u"revoked_reason"_s;
    QTest::newRow("node not an object") << R"({"node": []})"_ba << u"node"_s;
    QTest::newRow("location not an object") << R"({"location": "DE"})"_ba << u"location"_s;
    QTest::newRow("node with bad connection test")
        << R"({"node": {"connection_test": {"sni": 1}}})"_ba << u"sni"_s;
    QTest::newRow("device not an object") << R"({"device": true})"_ba << u"device"_s;
    QTest::newRow("share url number") << R"({"share_url": 1})"_ba << u"share_url"_s;
    QTest::newRow("raw config object") << R"({"raw_config": {}})"_ba << u"raw_config"_s;
    QTest::newRow("warnings text") << R"({"warnings": "careful"})"_ba << u"warnings"_s;
    QTest::newRow("wireguard interface not an object")
        << R"({"wireguard": {"interface": 1}})"_ba << u"interface"_s;
    QTest::newRow("wireguard peer not an object") << R"({"wireguard": {"peer": "p"}})"_ba << u"peer"_s;
    QTest::newRow("wireguard private key number")
        << R"({"wireguard": {"interface": {"private_key": 1}}})"_ba << u"private_key"_s;
    QTest::newRow("wireguard endpoint number")
        << R"({"wireguard": {"peer": {"endpoint": 1}}})"_ba << u"endpoint"_s;
    QTest::newRow("vless server number") << R"({"vless": {"server": 1}})"_ba << u"server"_s;
    QTest::newRow("vless label number") << R"({"vless": {"label": 1}})"_ba << u"label"_s;
    QTest::newRow("vless protocol array") << R"({"vless": {"protocol": []}})"_ba << u"protocol"_s;
}

void TestVpnConfigResponse::wrongTypesFail() {
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    try {
        (void)VpnConfigResponse::fromJson(parseObject(json));
        QFAIL("no RecordFormatError");
    } catch (const RecordFormatError& error) {
        QCOMPARE(error.key(), key);
    }
}

void TestVpnConfigResponse::wireguard() {
    const VpnConfigResponse response = VpnConfigResponse::fromJson(parseObject(R"({"wireguard": {
        "interface": {"private_key": "priv", "address": "10.0.0.2/32", "dns": ["1.1.1.1", 9], "mtu": "1420"},
        "peer": {"public_key": "pub", "preshared_key": "psk", "endpoint": "h:51820",
                 "allowed_ips": ["0.0.0.0/0", "::/0"], "persistent_keepalive": 25}}})"));
    QVERIFY(response.wireguard);
    const WireguardConfig expected{.interface = {.privateKey = u"priv"_s,
                                                 .address = u"10.0.0.2/32"_s,
                                                 .dns = {u"1.1.1.1"_s, u"9"_s},
                                                 .mtu = 1420},
                                   .peer = {.publicKey = u"pub"_s,
                                            .presharedKey = u"psk"_s,
                                            .endpoint = u"h:51820"_s,
                                            .allowedIps = {u"0.0.0.0/0"_s, u"::/0"_s},
                                            .persistentKeepalive = 25}};
    QVERIFY(*response.wireguard == expected);
    QVERIFY(response.wireguard->hasUsablePeer());

    const VpnConfigResponse empty = VpnConfigResponse::fromJson(parseObject(R"({"wireguard": {"peer": null,
        "interface": {"dns": "1.1.1.1", "mtu": 1.5}}})"));
    QVERIFY(empty.wireguard);
    QVERIFY(*empty.wireguard == WireguardConfig{});
    QVERIFY(!empty.wireguard->hasUsablePeer());
}

void TestVpnConfigResponse::vless() {
    const VpnConfigResponse response =
        VpnConfigResponse::fromJson(parseObject(R"({"vless": {"client_id": "uuid",
        "security": "reality", "network": "tcp", "flow": "xtls-rprx-vision", "server": "h", "uri": "vless://x",
        "port": "443", "label": "DE", "protocol": "vless"}})"));
    QVERIFY(response.vless);
    const VlessConfig expected{.clientId = u"uuid"_s,
                               .security = u"reality"_s,
                               .network = u"tcp"_s,
                               .flow = u"xtls-rprx-vision"_s,
                               .server = u"h"_s,
                               .uri = u"vless://x"_s,
                               .port = 443};
    QVERIFY(*response.vless == expected);
    QVERIFY(VlessConfig::fromJson(parseObject(R"({"port": 44.3})")) == VlessConfig{});
}

void TestVpnConfigResponse::accessGrant_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("throws");
    QTest::newRow("full grant") << R"({"id": "g1", "node_id": "n", "device_id": "d", "protocol": "vless",
        "status": "active", "expires_at": "2025-01-01T00:00:00Z", "created_at": "x", "revoked_at": null,
        "desired_revision": 2, "revoked_reason": "user"})"_ba
                                << u"g1"_s << false;
    QTest::newRow("empty object") << "{}"_ba << QString() << false;
    QTest::newRow("id as number") << R"({"id": 12})"_ba << u"12"_s << false;
    QTest::newRow("other members of any type") << R"({"id": "g", "node_id": [], "status": {},
        "desired_revision": "two", "created_at": 5})"_ba
                                               << u"g"_s << false;
    QTest::newRow("revoked reason not a text")
        << R"({"id": "g", "revoked_reason": 1})"_ba << QString() << true;
}

void TestVpnConfigResponse::accessGrant() {
    QFETCH(QByteArray, json);
    QFETCH(QString, id);
    QFETCH(bool, throws);
    try {
        QCOMPARE(AccessGrant::fromJson(parseObject(json)).id, id);
        QVERIFY(!throws);
    } catch (const RecordFormatError&) {
        QVERIFY(throws);
    }
}

QTEST_GUILESS_MAIN(TestVpnConfigResponse)
#include "tst_vpn_config_response.moc"
