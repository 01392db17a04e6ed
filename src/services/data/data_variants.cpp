/*
 * Converts cached records into QVariant maps and lists for QML. Most records go through their own
 * toJson and QJsonObject::toVariantMap. Subscriptions add derived flags on top of that map.
 * Locations and shared subscriptions are built field by field, so only the listed keys appear.
 * Absent optionals and missing numbers become a QVariant holding nullptr.
 */
#include "services/data/data_variants.h"

#include "core/models/record_json.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

// A QVariant holding nullptr, as opposed to a default-constructed QVariant, marks every absent
// record or number.
QVariant null() {
    return QVariant::fromValue(nullptr);
}

QVariant optionalNumber(const std::optional<qint64>& number) {
    return number ? QVariant(*number) : null();
}

// Each record becomes the variant map of its toJson object, kept in list order.
template <typename T> QVariant listOf(const QList<T>& records) {
    QVariantList list;
    for (const T& record : records)
        list.append(record.toJson().toVariantMap());
    return list;
}

// Only these keys reach QML. expires_at becomes null when RecordJson::writeDate writes a JSON
// null, and is_active and days_remaining are computed at call time.
QVariantMap sharedSubscription(const SharedSubscription& shared) {
    const QJsonValue expires = RecordJson::writeDate(shared.expiresAt);
    return {
        {QStringLiteral("plan_name"), shared.planName},
        {QStringLiteral("status"), shared.status},
        {QStringLiteral("expires_at"), expires.isNull() ? null() : expires.toVariant()},
        {QStringLiteral("device_limit"), optionalNumber(shared.deviceLimit)},
        {QStringLiteral("devices_used"), shared.devicesUsed},
        {QStringLiteral("traffic_limit_bytes"), optionalNumber(shared.trafficLimitBytes)},
        {QStringLiteral("traffic_used_bytes"), shared.trafficUsedBytes},
        {QStringLiteral("is_active"), shared.isActive()},
        {QStringLiteral("days_remaining"), optionalNumber(shared.daysRemaining())},
    };
}

} // namespace

// Starts from the record's JSON map, then overwrites or adds is_active, is_past_due, is_expired
// and days_remaining; days_remaining is null when the record has none.
QVariant DataVariants::of(const SubscriptionInfo& subscription) {
    QVariantMap map = subscription.toJson().toVariantMap();
    map.insert(QStringLiteral("is_active"), subscription.isActive());
    map.insert(QStringLiteral("is_past_due"), subscription.isPastDue());
    map.insert(QStringLiteral("is_expired"), subscription.isExpired());
    map.insert(QStringLiteral("days_remaining"), optionalNumber(subscription.daysRemaining()));
    return map;
}

QVariant DataVariants::of(const QList<DeviceItem>& devices) {
    return listOf(devices);
}

QVariant DataVariants::of(const QList<LocationItem>& locations) {
    QVariantList list;
    for (const LocationItem& location : locations) {
        list.append(QVariantMap{
            {QStringLiteral("id"), location.id},
            {QStringLiteral("region"), location.region},
            {QStringLiteral("country"), location.country},
            {QStringLiteral("city"), location.city},
            {QStringLiteral("online"), location.online},
            {QStringLiteral("is_auto"), location.isAuto},
            {QStringLiteral("is_custom"), location.isCustom},
            {QStringLiteral("ping_ms"), location.pingMs ? QVariant(*location.pingMs) : null()},
        });
    }
    return list;
}

QVariant DataVariants::of(const QList<Plan>& plans) {
    return listOf(plans);
}

QVariant DataVariants::of(const std::optional<UsageSummary>& usage) {
    return usage ? QVariant(usage->toJson().toVariantMap()) : null();
}

QVariant DataVariants::of(const std::optional<UserProfile>& profile) {
    return profile ? QVariant(profile->toJson().toVariantMap()) : null();
}

// No overview gives null. Otherwise own is null when absent, and received is always a list, empty
// when nothing was received.
QVariant DataVariants::of(const std::optional<SharingOverview>& sharing) {
    if (!sharing) return null();
    QVariantList received;
    for (const SharedSubscription& shared : sharing->received)
        received.append(sharedSubscription(shared));
    return QVariantMap{
        {QStringLiteral("own"), sharing->own ? QVariant(sharedSubscription(*sharing->own)) : null()},
        {QStringLiteral("received"), received},
    };
}
