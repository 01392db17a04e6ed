#include "core/models/wireguard_interface_config.h"

#include "core/models/record_json.h"

WireguardInterfaceConfig WireguardInterfaceConfig::fromJson(const QJsonObject& json) {
    WireguardInterfaceConfig config;
    config.privateKey = RecordJson::optionalText(json, u"private_key");
    config.address = RecordJson::optionalText(json, u"address");
    config.dns = RecordJson::listOfTexts(json.value(u"dns"));
    config.mtu = RecordJson::asInt(json.value(u"mtu"));
    return config;
}
