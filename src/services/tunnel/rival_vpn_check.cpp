/*
 * Spots another VPN by scanning interfaces in order and returning the first that is live,
 * routable, not our own device, and a tunnel by kind or by name.
 */
#include "services/tunnel/rival_vpn_check.h"

#include <QRegularExpression>

bool hasRivalVpnName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("\\b(vpn|tap-windows|tap0|wintun|openvpn|wireguard|nordlynx|pptp|l2tp|ipsec|"
                       "tunnelbear|protonvpn|expressvpn|surfshark|nordvpn|cisco anyconnect|globalprotect|"
                       "forticlient|zerotier|tailscale)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

std::optional<QString> findRivalVpn(const QList<NetworkInterfaceInfo>& interfaces) {
    for (const NetworkInterfaceInfo& iface : interfaces) {
        if (iface.loopback || !iface.up || !iface.hasRoutableAddress()) continue;
        // Our own device is a tunnel too, so it is skipped whatever its letter case.
        if (iface.name.toLower().contains(QLatin1String("halcyrene"))) continue;
        if (iface.tunnel != NetworkInterfaceInfo::Tunnel::none || hasRivalVpnName(iface.name))
            return iface.name;
    }
    return std::nullopt;
}
