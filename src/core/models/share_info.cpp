/*
 * Builds a ShareInfo without throwing. The URL defaults to empty text, and limits come from the
 * "limits" object; when that is missing or not an object, both limits stay absent and both usage
 * counts are 0.
 */
#include "core/models/share_info.h"

#include "core/models/record_json.h"

ShareInfo ShareInfo::fromJson(const QJsonObject& json) {
    ShareInfo info;
    info.shareUrl = RecordJson::text(json.value(u"share_url"));
    const QJsonValue limitsValue = json.value(u"limits");
    const QJsonObject limits = limitsValue.isObject() ? limitsValue.toObject() : QJsonObject();
    info.deviceLimit = RecordJson::asNumericInt(limits.value(u"device_limit"));
    info.devicesUsed = RecordJson::asNumericInt(limits.value(u"devices_used")).value_or(0);
    info.trafficLimitBytes = RecordJson::asNumericInt(limits.value(u"traffic_limit_bytes"));
    info.trafficUsedBytes = RecordJson::asNumericInt(limits.value(u"traffic_used_bytes")).value_or(0);
    return info;
}
