#pragma once

#include "core/models/wireguard_interface_config.h"
#include "core/models/wireguard_peer_config.h"

#include <QJsonObject>

// A WireGuard tunnel configuration in a grant configuration answer.
struct WireguardConfig {
    // Named as the JSON member. <windows.h> defines `interface` as a macro: code that
    // includes it must #undef interface before using this member.
    WireguardInterfaceConfig interface;
    WireguardPeerConfig peer;

    // "interface" and "peer" are read from empty objects when absent; throws
    // RecordFormatError when either is present and not an object.
    static WireguardConfig fromJson(const QJsonObject& json);

    // The peer has a non-empty public key and an endpoint.
    bool hasUsablePeer() const;

    bool operator==(const WireguardConfig&) const = default;
};
