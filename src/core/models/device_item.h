#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One of the account's devices from "/me/devices" or the registration answer; cached.
struct DeviceItem {
    QString id;
    QString devicePublicId;
    QString platform;
    QString name = QStringLiteral("Device");
    bool current = false;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> lastSeenAt;
    std::optional<QDateTime> revokedAt;

    // Never throws: every member is read with conversion.
    static DeviceItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // A copy with the current flag set as given.
    DeviceItem withCurrent(bool isCurrent) const;

    bool operator==(const DeviceItem&) const = default;
};
