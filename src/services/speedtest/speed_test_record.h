#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One finished test as the history keeps it: when, where, and the three figures.
struct SpeedTestRecord {
    // UTC.
    QDateTime at;
    QString locationId;
    // The name the location goes by (its city, else its country) and its country code.
    QString locationName;
    QString countryCode;
    std::optional<int> latencyMs;
    std::optional<double> downloadMbps;
    std::optional<double> uploadMbps;

    bool operator==(const SpeedTestRecord&) const = default;

    // {"at": ISO 8601 UTC, "location": {"id", "name", "country_code"}, "latency_ms",
    //  "download_mbps", "upload_mbps"}, absent figures as null.
    QJsonObject toJson() const;
    // None for an entry without a valid time; anything else unreadable reads as absent.
    static std::optional<SpeedTestRecord> fromJson(const QJsonObject& json);
};
