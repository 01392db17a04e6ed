#pragma once

#include "platform/connectivity_source.h"
#include "platform/network_interface_info.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

// Follows the interfaces through rtnetlink link and address events, so it needs
// no NetworkManager. Where netlink can't be opened it polls instead.
class LinuxConnectivitySource : public ConnectivitySource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinuxConnectivitySource)
public:
    using Interface = NetworkInterfaceInfo;

    // Events come in bursts (link, then each address); one re-read follows the burst.
    static constexpr std::chrono::milliseconds kSettleDelay{200};
    static constexpr std::chrono::milliseconds kPollPeriod{2000};

    explicit LinuxConnectivitySource(std::chrono::milliseconds settleDelay = kSettleDelay,
                                     std::chrono::milliseconds pollPeriod = kPollPeriod,
                                     QObject* parent = nullptr);
    ~LinuxConnectivitySource() override;

    QCoro::Task<QList<ConnectionKind>> currentKinds() override;
    QList<NetworkInterfaceInfo> interfaces() override { return readInterfaces(); }

    // False when netlink was unavailable and the source polls.
    bool followsEvents() const { return m_fd >= 0; }

    // The kind an interface of this name stands for (loopback aside).
    static ConnectionKind kindOf(const QString& name, bool wireless);
    // One kind per interface that is not loopback, is up and has an address
    // that is not link-local; in the order given.
    static QList<ConnectionKind> kindsOf(const QList<Interface>& interfaces);
    // The system's interfaces, by interface index.
    static QList<Interface> readInterfaces();
    // What kind of tunnel the interface whose sysfs folder is `sysfsDir` is: tun/tap
    // devices have "tun_flags", the uevent names wireguard's DEVTYPE, and PPP links
    // have the link type 512.
    static NetworkInterfaceInfo::Tunnel tunnelOf(const QString& sysfsDir);

private:
    void openNetlink();
    void drainNetlink();
    void rescan();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_settle;
    QTimer m_poll;
    QList<ConnectionKind> m_delivered;
};
