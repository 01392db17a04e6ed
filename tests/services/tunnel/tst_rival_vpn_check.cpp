// ctest-label: unit
#include "services/tunnel/rival_vpn_check.h"

#include <QTest>

using Tunnel = NetworkInterfaceInfo::Tunnel;

namespace {

NetworkInterfaceInfo iface(const QString& name, Tunnel tunnel = Tunnel::none, bool up = true,
                           const QString& address = QStringLiteral("10.8.0.2")) {
    NetworkInterfaceInfo info;
    info.name = name;
    info.up = up;
    info.tunnel = tunnel;
    if (!address.isEmpty()) info.addresses = {QHostAddress(address)};
    return info;
}

} // namespace

Q_DECLARE_METATYPE(NetworkInterfaceInfo)

class TestRivalVpnCheck : public QObject {
    Q_OBJECT
private slots:
    void findsRivals_data() {
        QTest::addColumn<NetworkInterfaceInfo>("listed");
        QTest::addColumn<bool>("rival");
        QTest::newRow("tun device") << iface("tun0", Tunnel::tunTap) << true;
        QTest::newRow("wireguard device, any name") << iface("home", Tunnel::wireguard) << true;
        QTest::newRow("PPP link") << iface("ppp0", Tunnel::ppp) << true;
        QTest::newRow("name with the word OpenVPN") << iface("OpenVPN Data Channel") << true;
        QTest::newRow("TAP-Windows Adapter") << iface("TAP-Windows Adapter V9") << true;
        QTest::newRow("tailscale0 is no whole word") << iface("tailscale0") << false;
        QTest::newRow("tailscale") << iface("tailscale") << true;
        QTest::newRow("vpn inside a longer word") << iface("myvpnbox") << false;
        QTest::newRow("our own tun device") << iface("halcyrene", Tunnel::tunTap) << false;
        QTest::newRow("our own, any case") << iface("Halcyrene VPN", Tunnel::tunTap) << false;
        QTest::newRow("tun device that is down") << iface("tun0", Tunnel::tunTap, false) << false;
        QTest::newRow("tun device without an address") << iface("tun0", Tunnel::tunTap, true, "") << false;
        QTest::newRow("tun device with only a link-local address")
            << iface("tun0", Tunnel::tunTap, true, "fe80::1") << false;
        QTest::newRow("ethernet") << iface("enp3s0") << false;
        QTest::newRow("docker bridge") << iface("docker0") << false;
    }

    void findsRivals() {
        QFETCH(NetworkInterfaceInfo, listed);
        QFETCH(bool, rival);
        NetworkInterfaceInfo loopback = iface("lo", Tunnel::none, true, "127.0.0.1");
        loopback.loopback = true;
        const std::optional<QString> found = findRivalVpn({loopback, listed});
        QCOMPARE(found.has_value(), rival);
        if (rival) QCOMPARE(*found, listed.name);
    }
};

QTEST_GUILESS_MAIN(TestRivalVpnCheck)
#include "tst_rival_vpn_check.moc"
