#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The account's share link from "/me/share", with the limits of the shared subscription.
struct ShareInfo {
    QString shareUrl;
    // From the "limits" object.
    std::optional<qint64> deviceLimit;
    qint64 devicesUsed = 0;
    std::optional<qint64> trafficLimitBytes;
    qint64 trafficUsedBytes = 0;

    // Never throws; "expires_at" is accepted and not kept.
    static ShareInfo fromJson(const QJsonObject& json);

    bool operator==(const ShareInfo&) const = default;
};
