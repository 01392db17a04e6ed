#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// One network interface as the system lists it, with what the connectivity kinds
// and the check for other VPNs need to know of it.
struct NetworkInterfaceInfo {
    // What carries the interface's traffic when it is a tunnel of some program.
    enum class Tunnel { none, tunTap, wireguard, ppp };

    QString name;
    bool loopback = false;
    // Administratively up and with carrier.
    bool up = false;
    bool wireless = false;
    QList<QHostAddress> addresses;
    Tunnel tunnel = Tunnel::none;

    // Carries an address that is neither loopback nor link-local.
    bool hasRoutableAddress() const {
        for (const QHostAddress& address : addresses) {
            if (!address.isNull() && !address.isLinkLocal() && !address.isLoopback()) return true;
        }
        return false;
    }
};
