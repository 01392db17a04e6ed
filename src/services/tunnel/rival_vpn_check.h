#pragma once

#include "platform/network_interface_info.h"

#include <QList>
#include <QString>

#include <optional>

// Two tunnels racing for the default route break both, so the adapter steps aside
// when another VPN's interface shows up. An interface counts when it is up, carries
// an address that is not link-local, is not our own "halcyrene" device, and is a
// tunnel by kind (tun/tap, wireguard, PPP) or by a well-known VPN name (whole words,
// any letter case). Returns the first such interface's name.
std::optional<QString> findRivalVpn(const QList<NetworkInterfaceInfo>& interfaces);

// True when `name` has one of the well-known VPN names as a whole word.
bool hasRivalVpnName(const QString& name);
