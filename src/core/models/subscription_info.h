#pragma once

#include "core/models/plan.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The account's subscription from "/subscriptions/current" and "/subscriptions"; cached.
struct SubscriptionInfo {
    std::optional<QString> id;
    QString status = QStringLiteral("unknown");
    std::optional<QString> planId;
    QString planName = QStringLiteral("HALCYRENE");
    std::optional<QDateTime> currentPeriodEnd;
    std::optional<qint64> deviceLimitSnapshot;
    std::optional<qint64> trafficLimitBytesSnapshot;
    std::optional<QString> manageUrl;
    std::optional<QDateTime> graceEndsAt;

    // Reads the "subscription" member instead when it is an object. Throws
    // RecordFormatError when "manage_url" is present and not a text.
    static SubscriptionInfo fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // Status comparisons ignore case.
    bool isActive() const;
    bool isPastDue() const;
    bool isExpired(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // Whole days until the period end, truncated, never negative; none without one.
    std::optional<qint64> daysRemaining(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // A copy named after the first plan whose id is planId; itself when none matches.
    SubscriptionInfo withPlanName(const QList<Plan>& plans) const;

    bool operator==(const SubscriptionInfo&) const = default;
};
