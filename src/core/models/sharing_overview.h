#pragma once

#include "core/models/shared_subscription.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The account's sharing state from "/me/sharing".
struct SharingOverview {
    std::optional<SharedSubscription> own;
    QList<SharedSubscription> received;

    // Elements of "received" that are not objects are skipped. Throws
    // RecordFormatError when "received" is present and not an array, or when an
    // entry fails to read.
    static SharingOverview fromJson(const QJsonObject& json);

    // The first received entry with this subscription address.
    std::optional<SharedSubscription> receivedFor(const QString& subscriptionUrl) const;

    bool operator==(const SharingOverview&) const = default;
};
