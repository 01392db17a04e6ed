#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Traffic usage of the current subscription from "/me/usage"; cached.
struct UsageSummary {
    QString subscriptionId;
    qint64 bytesUp = 0;
    qint64 bytesDown = 0;
    qint64 bytesTotal = 0;
    std::optional<qint64> limitBytes;

    // Never throws: every member is read with conversion.
    static UsageSummary fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const UsageSummary&) const = default;
};
