#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One subscription in the sharing overview: the account's own or one shared with it.
struct SharedSubscription {
    QString planName;
    QString status = QStringLiteral("none");
    std::optional<QDateTime> expiresAt;
    std::optional<QString> subscriptionUrl;
    // From the "limits" object.
    std::optional<qint64> deviceLimit;
    qint64 devicesUsed = 0;
    std::optional<qint64> trafficLimitBytes;
    qint64 trafficUsedBytes = 0;
    QStringList links; // never holds an empty text

    // Throws RecordFormatError when "subscription_url" is present and not a text.
    static SharedSubscription fromJson(const QJsonObject& json);

    // "active" (exact case) and not past its end.
    bool isActive(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // Whole hours left divided by 24, rounded up; 0 once passed; none without an end.
    std::optional<qint64> daysRemaining(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    bool operator==(const SharedSubscription&) const = default;
};
