/*
 * Reports which kinds of network connection are usable and signals when that set changes. The
 * constructor subscribes to the rtnetlink link and address groups or, when that fails, starts a
 * poll timer. Each netlink wakeup is drained and restarts a single-shot settle timer, so a burst
 * of events ends in one rescan. rescan re-reads the interfaces through QNetworkInterface and
 * sysfs, reduces them to kinds with kindsOf, and emits kindsChanged only when the list differs
 * from m_delivered, the last list handed out, which the constructor seeds.
 */
#include "platform/linux_connectivity_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

LinuxConnectivitySource::LinuxConnectivitySource(std::chrono::milliseconds settleDelay,
                                                 std::chrono::milliseconds pollPeriod, QObject* parent)
    : ConnectivitySource(parent) {
    // start() on a running QTimer restarts it, so each drain pushes the rescan to settleDelay
    // after the last event of a burst, not after the first.
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleDelay);
    connect(&m_settle, &QTimer::timeout, this, &LinuxConnectivitySource::rescan);

    openNetlink();
    // m_fd stays -1 only when the socket or its bind failed; that is the one case that polls, and
    // followsEvents reports the same test.
    if (m_fd < 0) {
        m_poll.setInterval(pollPeriod);
        connect(&m_poll, &QTimer::timeout, this, &LinuxConnectivitySource::rescan);
        m_poll.start();
    }
    // Read after subscribing, so a change in between is not lost.
    m_delivered = kindsOf(readInterfaces());
}

LinuxConnectivitySource::~LinuxConnectivitySource() {
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // fd.
    m_notifier.reset();
    if (m_fd >= 0) ::close(m_fd);
}

QCoro::Task<QList<ConnectionKind>> LinuxConnectivitySource::currentKinds() {
    co_return kindsOf(readInterfaces());
}

ConnectionKind LinuxConnectivitySource::kindOf(const QString& name, bool wireless) {
    const auto startsWith = [&name](const char* prefix) { return name.startsWith(QLatin1String(prefix)); };
    // The checks run in order, so the wireless flag wins over the name: a wireless link named
    // "eth1" is wifi. A name matching no prefix, such as "br0", is other.
    if (wireless || startsWith("wl")) return ConnectionKind::wifi;
    if (startsWith("en") || startsWith("eth")) return ConnectionKind::ethernet;
    if (startsWith("wwan")) return ConnectionKind::mobile;
    if (startsWith("tun") || startsWith("wg") || startsWith("tap")) return ConnectionKind::vpn;
    return ConnectionKind::other;
}

QList<ConnectionKind> LinuxConnectivitySource::kindsOf(const QList<Interface>& interfaces) {
    QList<ConnectionKind> kinds;
    for (const auto& iface : interfaces) {
        // One entry per qualifying interface, duplicates kept: two wired links give [ethernet,
        // ethernet], so rescan's comparison also sees a change in count.
        if (iface.loopback || !iface.up) continue;
        if (iface.hasRoutableAddress()) kinds.append(kindOf(iface.name, iface.wireless));
    }
    return kinds;
}

QList<LinuxConnectivitySource::Interface> LinuxConnectivitySource::readInterfaces() {
    auto all = QNetworkInterface::allInterfaces();
    // Sorting by index gives a fixed order, so the same interfaces always yield an equal list and
    // rescan doesn't take a reordering for a change.
    std::sort(all.begin(), all.end(),
              [](const QNetworkInterface& a, const QNetworkInterface& b) { return a.index() < b.index(); });

    QList<Interface> result;
    result.reserve(all.size());
    for (const auto& ni : all) {
        Interface iface;
        iface.name = ni.name();
        const auto flags = ni.flags();
        iface.loopback =
            flags.testFlag(QNetworkInterface::IsLoopBack) || ni.type() == QNetworkInterface::Loopback;
        // An up link without carrier (cable out, empty bridge) carries no traffic.
        iface.up = flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
        // Wireless links report the Ethernet link type; sysfs tells them apart.
        iface.wireless = ni.type() == QNetworkInterface::Wifi || ni.type() == QNetworkInterface::Ieee80211 ||
                         QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(iface.name)) ||
                         QFileInfo::exists(QStringLiteral("/sys/class/net/%1/phy80211").arg(iface.name));
        iface.tunnel = tunnelOf(QStringLiteral("/sys/class/net/") + iface.name);
        for (const auto& entry : ni.addressEntries())
            iface.addresses.append(entry.ip());
        result.append(std::move(iface));
    }
    return result;
}

NetworkInterfaceInfo::Tunnel LinuxConnectivitySource::tunnelOf(const QString& sysfsDir) {
    using Tunnel = NetworkInterfaceInfo::Tunnel;
    const QDir dir(sysfsDir);
    // tun_flags is checked first, then the uevent, then the link type; the first match decides.
    if (QFileInfo::exists(dir.filePath(QStringLiteral("tun_flags")))) return Tunnel::tunTap;
    QFile uevent(dir.filePath(QStringLiteral("uevent")));
    if (uevent.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : uevent.readAll().split('\n')) {
            if (line.trimmed() == "DEVTYPE=wireguard") return Tunnel::wireguard;
        }
    }
    QFile type(dir.filePath(QStringLiteral("type")));
    // ARPHRD_PPP
    if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "512") return Tunnel::ppp;
    return Tunnel::none;
}

void LinuxConnectivitySource::openNetlink() {
    // Non-blocking, so drainNetlink's read loop returns once the queue is empty instead of
    // waiting.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &LinuxConnectivitySource::drainNetlink);
}

void LinuxConnectivitySource::drainNetlink() {
    // The messages only say that something changed; the re-read is the truth. An
    // overrun (ENOBUFS) lost some of them, which the re-read covers as well.
    char buffer[8192];
    for (;;) {
        // EINTR retries. ENOBUFS only reports an overrun and the queue may still hold messages, so
        // reading goes on. A zero-length read, EAGAIN or any other error ends the loop.
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EINTR || errno == ENOBUFS))) continue;
        break;
    }
    m_settle.start();
}

void LinuxConnectivitySource::rescan() {
    auto kinds = kindsOf(readInterfaces());
    // Equal lists deliver nothing, so a burst that ends where it started emits no signal.
    if (kinds == m_delivered) return;
    m_delivered = kinds;
    emit kindsChanged(m_delivered);
}
