/*
 * Reads and writes the cached usage totals. Each count defaults to 0, and the limit stays absent
 * when missing or unreadable.
 */
#include "core/models/usage_summary.h"

#include "core/models/record_json.h"

UsageSummary UsageSummary::fromJson(const QJsonObject& json) {
    UsageSummary usage;
    usage.subscriptionId = RecordJson::text(json.value(u"subscription_id"));
    // asInt accepts whole numbers and integer text; a fraction such as 1.5 gives none and
    // therefore 0.
    usage.bytesUp = RecordJson::asInt(json.value(u"bytes_up")).value_or(0);
    usage.bytesDown = RecordJson::asInt(json.value(u"bytes_down")).value_or(0);
    usage.bytesTotal = RecordJson::asInt(json.value(u"bytes_total")).value_or(0);
    usage.limitBytes = RecordJson::asInt(json.value(u"limit_bytes"));
    return usage;
}

QJsonObject UsageSummary::toJson() const {
    return QJsonObject{
        {QStringLiteral("subscription_id"), subscriptionId},
        {QStringLiteral("bytes_up"), bytesUp},
        {QStringLiteral("bytes_down"), bytesDown},
        {QStringLiteral("bytes_total"), bytesTotal},
        {QStringLiteral("limit_bytes"), RecordJson::write(limitBytes)},
    };
}
