/*
 * Reads a configuration answer in two passes. First, members that are not kept are parsed only so
 * that a wrong type raises RecordFormatError. Then the kept members are filled. Nested checks run
 * through the nested records' own readers, and any error they throw fails the whole answer.
 * isReady combines the status with the WireGuard peer check and hasUsableVless.
 */
#include "core/models/vpn_config_response.h"

#include "core/models/access_grant.h"
#include "core/models/device_item.h"
#include "core/models/location_item.h"
#include "core/models/record_format_error.h"
#include "core/models/record_json.h"

namespace {

// A nested record that may be absent or null, but must be an object when present.
template <typename Record> void checkNested(const QJsonObject& json, QStringView key) {
    // Absent or null passes, and a present non-object throws with the key. An object is handed to
    // Record::fromJson for its own checks, and the result is discarded.
    const QJsonValue value = json.value(key);
    if (value.isNull() || value.isUndefined()) return;
    if (!value.isObject()) throw RecordFormatError(key.toString());
    (void)Record::fromJson(value.toObject());
}

} // namespace

VpnConfigResponse VpnConfigResponse::fromJson(const QJsonObject& json) {
    // Members not kept are still read, so that a wrong type fails the whole answer.
    (void)AccessGrant::fromJson(RecordJson::checkedObject(json, u"grant"));
    // Both "node" and "location" are checked as LocationItem.
    checkNested<LocationItem>(json, u"node");
    checkNested<LocationItem>(json, u"location");
    checkNested<DeviceItem>(json, u"device");
    (void)RecordJson::optionalText(json, u"share_url");
    (void)RecordJson::optionalText(json, u"raw_config");
    (void)RecordJson::checkedListOfTexts(json, u"warnings");

    VpnConfigResponse response;
    // A missing status keeps "pending_runtime_config".
    response.configStatus = RecordJson::text(json.value(u"config_status"), response.configStatus);
    // Unlike the checked members, a non-object "wireguard", "vless" or "routing_policy" is ignored
    // rather than thrown on.
    if (const QJsonValue wireguard = json.value(u"wireguard"); wireguard.isObject())
        response.wireguard = WireguardConfig::fromJson(wireguard.toObject());
    response.connectionUrl = RecordJson::optionalText(json, u"connection_url");
    if (const QJsonValue vless = json.value(u"vless"); vless.isObject())
        response.vless = VlessConfig::fromJson(vless.toObject());
    if (const QJsonValue policy = json.value(u"routing_policy"); policy.isObject())
        response.routingPolicy = policy.toObject();
    return response;
}

bool VpnConfigResponse::isReady() const {
    // Both parts are needed: a "ready" status without a usable peer or URL is not ready, and
    // neither is a usable configuration under another status.
    return configStatus == u"ready" && ((wireguard && wireguard->hasUsablePeer()) || hasUsableVless());
}

bool VpnConfigResponse::hasUsableVless() const {
    // Depends only on the connection URL; the parsed vless member is not consulted.
    return connectionUrl && !connectionUrl->isEmpty();
}
