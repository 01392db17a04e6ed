/*
 * Reads, writes and judges the cached subscription. fromJson unwraps a "subscription" member and
 * takes each field from the first present of several alternative keys; status and plan name keep
 * their defaults when missing. toJson writes one key per field, which fromJson reads back. Status
 * checks ignore case, and date checks use the current UTC time by default.
 */
#include "core/models/subscription_info.h"

#include "core/models/record_json.h"

namespace {

bool statusIs(const QString& status, QStringView expected) {
    return status.compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace

SubscriptionInfo SubscriptionInfo::fromJson(const QJsonObject& answer) {
    const QJsonObject json = RecordJson::unwrap(answer, u"subscription");
    SubscriptionInfo info;
    info.id = RecordJson::textOf(json.value(u"id"));
    info.status = RecordJson::text(json.value(u"status"), info.status);
    info.planId = RecordJson::textOf(json.value(u"plan_id"));
    // Earlier keys win: a null "plan_name" falls through to "plan", then to "name". When none is
    // present, the default name stays.
    info.planName =
        RecordJson::text(RecordJson::firstPresent(json, {u"plan_name", u"plan", u"name"}), info.planName);
    // A non-text or unparsable value gives none, not an error.
    info.currentPeriodEnd = RecordJson::parseDate(
        RecordJson::firstPresent(json, {u"current_period_end", u"current_period_ends_at", u"expires_at"}));
    // Overrides win over snapshots. asInt also accepts integer text such as "5", but a fraction
    // gives none.
    info.deviceLimitSnapshot = RecordJson::asInt(RecordJson::firstPresent(
        json, {u"device_limit_override", u"device_limit_snapshot", u"device_limit"}));
    info.trafficLimitBytesSnapshot = RecordJson::asInt(RecordJson::firstPresent(
        json, {u"traffic_limit_override_bytes", u"traffic_limit_bytes_snapshot", u"traffic_limit_bytes"}));
    info.manageUrl = RecordJson::optionalText(json, u"manage_url");
    info.graceEndsAt = RecordJson::parseDate(json.value(u"grace_ends_at"));
    return info;
}

QJsonObject SubscriptionInfo::toJson() const {
    // Writes the snapshot keys, which fromJson reads as its second choice, and writes dates
    // through writeDate so parseDate reads them back.
    return QJsonObject{
        {QStringLiteral("id"), RecordJson::write(id)},
        {QStringLiteral("status"), status},
        {QStringLiteral("plan_id"), RecordJson::write(planId)},
        {QStringLiteral("plan_name"), planName},
        {QStringLiteral("current_period_end"), RecordJson::writeDate(currentPeriodEnd)},
        {QStringLiteral("device_limit_snapshot"), RecordJson::write(deviceLimitSnapshot)},
        {QStringLiteral("traffic_limit_bytes_snapshot"), RecordJson::write(trafficLimitBytesSnapshot)},
        {QStringLiteral("manage_url"), RecordJson::write(manageUrl)},
        {QStringLiteral("grace_ends_at"), RecordJson::writeDate(graceEndsAt)},
    };
}

bool SubscriptionInfo::isActive() const {
    return statusIs(status, u"active") || statusIs(status, u"trialing");
}

bool SubscriptionInfo::isPastDue() const {
    return statusIs(status, u"past_due");
}

bool SubscriptionInfo::isExpired(const QDateTime& now) const {
    // A past period end makes this true whatever the status, so a subscription can be both active
    // and expired.
    return statusIs(status, u"expired") || statusIs(status, u"canceled") ||
           (currentPeriodEnd && *currentPeriodEnd < now);
}

std::optional<qint64> SubscriptionInfo::daysRemaining(const QDateTime& now) const {
    if (!currentPeriodEnd) return std::nullopt;
    // Integer division truncates toward zero, as whole days do.
    const qint64 days = now.msecsTo(*currentPeriodEnd) / (24LL * 60 * 60 * 1000);
    return days < 0 ? 0 : days;
}

SubscriptionInfo SubscriptionInfo::withPlanName(const QList<Plan>& plans) const {
    // Without a plan id nothing can match, so the copy is unchanged.
    if (!planId) return *this;
    for (const Plan& plan : plans) {
        if (plan.id == *planId) {
            SubscriptionInfo named = *this;
            named.planName = plan.name;
            return named;
        }
    }
    return *this;
}
