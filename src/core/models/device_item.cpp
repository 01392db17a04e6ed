#include "core/models/device_item.h"

#include "core/models/record_json.h"

DeviceItem DeviceItem::fromJson(const QJsonObject& json) {
    DeviceItem device;
    device.id = RecordJson::text(json.value(u"id"));
    device.devicePublicId = RecordJson::text(RecordJson::firstPresent(json, {u"device_public_id", u"id"}));
    device.platform = RecordJson::text(json.value(u"platform"));
    device.name = RecordJson::text(json.value(u"name"), device.name);
    device.current = RecordJson::trueOnlyIfTrue(json.value(u"current"));
    device.createdAt = RecordJson::parseDate(json.value(u"created_at"));
    device.lastSeenAt = RecordJson::parseDate(json.value(u"last_seen_at"));
    device.revokedAt = RecordJson::parseDate(json.value(u"revoked_at"));
    return device;
}

QJsonObject DeviceItem::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("device_public_id"), devicePublicId},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("name"), name},
        {QStringLiteral("current"), current},
        {QStringLiteral("created_at"), RecordJson::writeDate(createdAt)},
        {QStringLiteral("last_seen_at"), RecordJson::writeDate(lastSeenAt)},
        {QStringLiteral("revoked_at"), RecordJson::writeDate(revokedAt)},
    };
}

DeviceItem DeviceItem::withCurrent(bool isCurrent) const {
    DeviceItem copy = *this;
    copy.current = isCurrent;
    return copy;
}
