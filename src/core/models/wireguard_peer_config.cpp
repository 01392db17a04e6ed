#include "core/models/wireguard_peer_config.h"

#include "core/models/record_json.h"

WireguardPeerConfig WireguardPeerConfig::fromJson(const QJsonObject& json) {
    WireguardPeerConfig config;
    config.publicKey = RecordJson::optionalText(json, u"public_key");
    config.presharedKey = RecordJson::optionalText(json, u"preshared_key");
    config.endpoint = RecordJson::optionalText(json, u"endpoint");
    config.allowedIps = RecordJson::listOfTexts(json.value(u"allowed_ips"));
    config.persistentKeepalive = RecordJson::asInt(json.value(u"persistent_keepalive"));
    return config;
}
