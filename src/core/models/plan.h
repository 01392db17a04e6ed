#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A subscription plan from "/plans"; cached.
struct Plan {
    QString id;
    QString code;
    QString name = QStringLiteral("HALCYRENE");
    qint64 priceMinor = 0;
    QString currency = QStringLiteral("USD");
    QString interval = QStringLiteral("month");
    std::optional<qint64> deviceLimit;
    std::optional<qint64> trafficLimitBytes;
    std::optional<qint64> concurrentConnectionLimit;
    bool isActive = true;
    bool isPublic = true;
    qint64 sortOrder = 0;

    // Never throws: every member is read with conversion.
    static Plan fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const Plan&) const = default;
};
