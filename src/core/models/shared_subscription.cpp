/*
 * Reads one sharing entry, with limits read as in ShareInfo, plus a status, an expiry and links.
 * isActive and daysRemaining judge the expiry against a given time, UTC now by default.
 */
#include "core/models/shared_subscription.h"

#include "core/models/record_json.h"

SharedSubscription SharedSubscription::fromJson(const QJsonObject& json) {
    SharedSubscription shared;
    shared.planName = RecordJson::text(json.value(u"plan_name"));
    shared.status = RecordJson::text(json.value(u"status"), shared.status);
    // Any non-null expiry is turned into text first. A number such as 5 becomes "5", fails
    // parsing, and leaves the expiry absent.
    if (const auto expires = RecordJson::textOf(json.value(u"expires_at")))
        shared.expiresAt = RecordJson::parseDate(*expires);
    shared.subscriptionUrl = RecordJson::optionalText(json, u"subscription_url");

    const QJsonValue limitsValue = json.value(u"limits");
    const QJsonObject limits = limitsValue.isObject() ? limitsValue.toObject() : QJsonObject();
    shared.deviceLimit = RecordJson::asNumericInt(limits.value(u"device_limit"));
    shared.devicesUsed = RecordJson::asNumericInt(limits.value(u"devices_used")).value_or(0);
    shared.trafficLimitBytes = RecordJson::asNumericInt(limits.value(u"traffic_limit_bytes"));
    shared.trafficUsedBytes = RecordJson::asNumericInt(limits.value(u"traffic_used_bytes")).value_or(0);

    shared.links = RecordJson::links(json.value(u"links"));
    return shared;
}

bool SharedSubscription::isActive(const QDateTime& now) const {
    return status == u"active" && (!expiresAt || *expiresAt > now);
}

std::optional<qint64> SharedSubscription::daysRemaining(const QDateTime& now) const {
    if (!expiresAt) return std::nullopt;
    if (*expiresAt < now) return 0;
    const qint64 hours = now.secsTo(*expiresAt) / 3600;
    // Rounds up whole hours: 25 hours gives 2 days and exactly 24 gives 1. Under one hour gives 0,
    // because the hours truncate to 0.
    return (hours + 23) / 24;
}
