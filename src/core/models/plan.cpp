#include "core/models/plan.h"

#include "core/models/record_json.h"

Plan Plan::fromJson(const QJsonObject& json) {
    Plan plan;
    plan.id = RecordJson::text(json.value(u"id"));
    plan.code = RecordJson::text(json.value(u"code"));
    plan.name = RecordJson::text(RecordJson::firstPresent(json, {u"name", u"code"}), plan.name);
    plan.priceMinor = RecordJson::asInt(json.value(u"price_minor")).value_or(0);
    plan.currency = RecordJson::text(json.value(u"currency"), plan.currency);
    plan.interval = RecordJson::text(json.value(u"interval"), plan.interval);
    plan.deviceLimit = RecordJson::asInt(json.value(u"device_limit"));
    plan.trafficLimitBytes = RecordJson::asInt(json.value(u"traffic_limit_bytes"));
    plan.concurrentConnectionLimit = RecordJson::asInt(json.value(u"concurrent_connection_limit"));
    plan.isActive = RecordJson::trueUnlessFalse(json.value(u"is_active"));
    plan.isPublic = RecordJson::trueUnlessFalse(json.value(u"is_public"));
    plan.sortOrder = RecordJson::asInt(json.value(u"sort_order")).value_or(0);
    return plan;
}

QJsonObject Plan::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("code"), code},
        {QStringLiteral("name"), name},
        {QStringLiteral("price_minor"), priceMinor},
        {QStringLiteral("currency"), currency},
        {QStringLiteral("interval"), interval},
        {QStringLiteral("device_limit"), RecordJson::write(deviceLimit)},
        {QStringLiteral("traffic_limit_bytes"), RecordJson::write(trafficLimitBytes)},
        {QStringLiteral("concurrent_connection_limit"), RecordJson::write(concurrentConnectionLimit)},
        {QStringLiteral("is_active"), isActive},
        {QStringLiteral("is_public"), isPublic},
        {QStringLiteral("sort_order"), sortOrder},
    };
}
