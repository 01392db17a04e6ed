/*
 * Converts a history record to and from its JSON form. Writing puts the time in UTC with
 * milliseconds and absent figures as null. Reading rejects only an entry without a valid time and
 * turns every other bad field into an empty string or an absent figure.
 */
#include "services/speedtest/speed_test_record.h"

#include <QJsonValue>

#include <cmath>

namespace {

QJsonValue number(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A finite, non-negative figure; anything else is no figure.
std::optional<double> figure(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double v = value.toDouble();
    if (!std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

} // namespace

QJsonObject SpeedTestRecord::toJson() const {
    return {
        {"at", at.toUTC().toString(Qt::ISODateWithMs)},
        {"location", QJsonObject{{"id", locationId}, {"name", locationName}, {"country_code", countryCode}}},
        {"latency_ms", latencyMs ? QJsonValue(*latencyMs) : QJsonValue(QJsonValue::Null)},
        {"download_mbps", number(downloadMbps)},
        {"upload_mbps", number(uploadMbps)}};
}

std::optional<SpeedTestRecord> SpeedTestRecord::fromJson(const QJsonObject& json) {
    SpeedTestRecord record;
    record.at = QDateTime::fromString(json.value("at").toString(), Qt::ISODateWithMs);
    if (!record.at.isValid()) return std::nullopt;
    // Kept in UTC whatever offset the stored text had.
    record.at = record.at.toUTC();
    const QJsonObject location = json.value("location").toObject();
    record.locationId = location.value("id").toString();
    record.locationName = location.value("name").toString();
    record.countryCode = location.value("country_code").toString();
    // Latency passes the same check as the rates, then is rounded: 12.6 reads as 13, while -5 or a
    // string reads as absent.
    if (const auto latency = figure(json.value("latency_ms"))) record.latencyMs = int(std::lround(*latency));
    record.downloadMbps = figure(json.value("download_mbps"));
    record.uploadMbps = figure(json.value("upload_mbps"));
    return record;
}
