#include "core/models/wireguard_config.h"

#include "core/models/record_json.h"

WireguardConfig WireguardConfig::fromJson(const QJsonObject& json) {
    WireguardConfig config;
    config.interface = WireguardInterfaceConfig::fromJson(RecordJson::checkedObject(json, u"interface"));
    config.peer = WireguardPeerConfig::fromJson(RecordJson::checkedObject(json, u"peer"));
    return config;
}

bool WireguardConfig::hasUsablePeer() const {
    return peer.publicKey && !peer.publicKey->isEmpty() && peer.endpoint.has_value();
}
