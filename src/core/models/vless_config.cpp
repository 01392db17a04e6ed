/*
 * Reads the vless parameters; each text member must be text when present. "label" and "protocol"
 * are checked for type and then dropped.
 */
#include "core/models/vless_config.h"

#include "core/models/record_json.h"

VlessConfig VlessConfig::fromJson(const QJsonObject& json) {
    (void)RecordJson::optionalText(json, u"label");
    (void)RecordJson::optionalText(json, u"protocol");
    VlessConfig config;
    config.clientId = RecordJson::optionalText(json, u"client_id");
    config.security = RecordJson::optionalText(json, u"security");
    config.network = RecordJson::optionalText(json, u"network");
    config.flow = RecordJson::optionalText(json, u"flow");
    config.server = RecordJson::optionalText(json, u"server");
    config.uri = RecordJson::optionalText(json, u"uri");
    // The port is read leniently: 443 and "443" both give 443, and any other type gives none
    // instead of throwing.
    config.port = RecordJson::asInt(json.value(u"port"));
    return config;
}
