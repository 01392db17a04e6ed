/*
 * Checks how the Linux connectivity source turns network interfaces into connection kinds. Kinds
 * come from an interface's name or wireless flag, but an interface counts only when it is up, not
 * loopback, and has an address beyond link-local. Tunnels are told apart by the sysfs files they
 * have. Table-driven cases feed hand-built Interface values, and a temporary folder is laid out
 * like a sysfs interface folder. The last case compares the source's live answer with its own
 * mapping of the interfaces it reads.
 */
#include "core/async/wait_for.h"
#include "platform/linux_connectivity_source.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using K = ConnectionKind;
using Kinds = QList<ConnectionKind>;
using Iface = LinuxConnectivitySource::Interface;

namespace {
// A private IPv4 address or a global IPv6 address makes an interface count. Link-local addresses
// of either family do not.
const QHostAddress kPrivate4(QStringLiteral("192.168.1.20"));
const QHostAddress kLinkLocal4(QStringLiteral("169.254.3.4"));
const QHostAddress kLinkLocal6(QStringLiteral("fe80::1"));
const QHostAddress kGlobal6(QStringLiteral("2001:db8::5"));

// By how the rows use them, Iface's fields are name, loopback, up, wireless and addresses. up()
// builds an interface that is up and not loopback.
Iface up(const QString& name, QList<QHostAddress> addresses, bool wireless = false) {
    return Iface{name, false, true, wireless, std::move(addresses)};
}
} // namespace

// Declaring the metatypes lets QTest data columns hold interface lists and tunnel values.
Q_DECLARE_METATYPE(QList<LinuxConnectivitySource::Interface>)
Q_DECLARE_METATYPE(NetworkInterfaceInfo::Tunnel)

class TestLinuxConnectivitySource : public QObject {
    Q_OBJECT
private slots:
    void kindOfName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wireless");
        QTest::addColumn<ConnectionKind>("kind");
        QTest::newRow("wlan0") << "wlan0" << false << K::wifi;
        QTest::newRow("wlp2s0") << "wlp2s0" << false << K::wifi;
        // A wireless flag from sysfs makes any name wifi, even one with no wifi-like prefix.
        QTest::newRow("wireless by sysfs, any name") << "ath0" << true << K::wifi;
        QTest::newRow("enp3s0") << "enp3s0" << false << K::ethernet;
        QTest::newRow("eno1") << "eno1" << false << K::ethernet;
        QTest::newRow("eth0") << "eth0" << false << K::ethernet;
        QTest::newRow("wwan0") << "wwan0" << false << K::mobile;
        QTest::newRow("tun0") << "tun0" << false << K::vpn;
        QTest::newRow("wg0") << "wg0" << false << K::vpn;
        QTest::newRow("tap1") << "tap1" << false << K::vpn;
        // Bridges, container bridges and USB links fall into other.
        QTest::newRow("docker0") << "docker0" << false << K::other;
        QTest::newRow("br-lan") << "br-lan" << false << K::other;
        QTest::newRow("usb0") << "usb0" << false << K::other;
    }
    void kindOfName() {
        QFETCH(QString, name);
        QFETCH(bool, wireless);
        QFETCH(ConnectionKind, kind);
        QCOMPARE(LinuxConnectivitySource::kindOf(name, wireless), kind);
    }

    void kindsOfInterfaces_data() {
        QTest::addColumn<QList<Iface>>("interfaces");
        QTest::addColumn<Kinds>("kinds");
        QTest::newRow("nothing") << QList<Iface>{} << Kinds{};
        // Loopback is dropped even when it is up and has an address.
        QTest::newRow("loopback ignored")
            << QList<Iface>{Iface{"lo", true, true, false, {QHostAddress::LocalHost}}} << Kinds{};
        QTest::newRow("down with address ignored")
            << QList<Iface>{Iface{"eth0", false, false, false, {kPrivate4}}} << Kinds{};
        QTest::newRow("up without address ignored") << QList<Iface>{up("eth0", {})} << Kinds{};
        QTest::newRow("link-local only ignored")
            << QList<Iface>{up("eth0", {kLinkLocal4, kLinkLocal6})} << Kinds{};
        QTest::newRow("IPv4 counts") << QList<Iface>{up("eth0", {kLinkLocal6, kPrivate4})}
                                     << Kinds{K::ethernet};
        QTest::newRow("global IPv6 counts") << QList<Iface>{up("wlan0", {kGlobal6})} << Kinds{K::wifi};
        // The "lo" row has the loopback flag false but no address, so it is dropped for that. x1
        // is wifi only through its wireless flag. One kind is given per counted interface, in
        // input order.
        QTest::newRow("one per interface, in order")
            << QList<Iface>{up("wwan0", {kPrivate4}), up("lo", {}), up("tun0", {kPrivate4}),
                            up("x1", {kPrivate4}, true)}
            << Kinds{K::mobile, K::vpn, K::wifi};
    }
    void kindsOfInterfaces() {
        QFETCH(QList<Iface>, interfaces);
        QFETCH(Kinds, kinds);
        QCOMPARE(LinuxConnectivitySource::kindsOf(interfaces), kinds);
    }

    // Files of a fake sysfs interface folder, name -> content.
    void tunnelKind_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<NetworkInterfaceInfo::Tunnel>("tunnel");
        // Each entry is "file name=content". The type value alone does not decide the tunnel; the
        // tun_flags file or DEVTYPE in uevent picks the kind.
        QTest::newRow("ethernet") << QStringList{"type=1", "uevent=INTERFACE=eth0\nIFINDEX=2\n"}
                                  << NetworkInterfaceInfo::Tunnel::none;
        QTest::newRow("tun/tap") << QStringList{"type=65534", "tun_flags=0x1001"}
                                 << NetworkInterfaceInfo::Tunnel::tunTap;
        QTest::newRow("wireguard") << QStringList{"type=65534",
                                                  "uevent=DEVTYPE=wireguard\nINTERFACE=wg0\nIFINDEX=5\n"}
                                   << NetworkInterfaceInfo::Tunnel::wireguard;
        QTest::newRow("PPP") << QStringList{"type=512"} << NetworkInterfaceInfo::Tunnel::ppp;
        // An interface folder with no files gives none.
        QTest::newRow("nothing readable") << QStringList{} << NetworkInterfaceInfo::Tunnel::none;
    }
    void tunnelKind() {
        QFETCH(QStringList, files);
        QFETCH(NetworkInterfaceInfo::Tunnel, tunnel);
        QTemporaryDir dir;
        for (const QString& file : files) {
            // The name ends at the first '=', and section('=', 1) keeps the rest whole. So
            // "uevent=DEVTYPE=wireguard\n..." writes a uevent file that begins
            // "DEVTYPE=wireguard".
            QFile out(dir.filePath(file.section('=', 0, 0)));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file.section('=', 1).toUtf8() + '\n');
        }
        QCOMPARE(LinuxConnectivitySource::tunnelOf(dir.path()), tunnel);
    }

    // The machine's own reading agrees with the mapping of its interfaces.
    void queryMatchesInterfaces() {
        // waitFor blocks until currentKinds has an answer. The interfaces are then read again, so
        // both readings come from the same machine moments apart.
        LinuxConnectivitySource source;
        QVERIFY(source.followsEvents());
        QCOMPARE(hc::waitFor(source.currentKinds()),
                 LinuxConnectivitySource::kindsOf(LinuxConnectivitySource::readInterfaces()));
    }
};

QTEST_GUILESS_MAIN(TestLinuxConnectivitySource)
#include "tst_linux_connectivity_source.moc"
