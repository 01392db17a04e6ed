/*
 * Reads the sharing overview: the account's own subscription when "own" is an object, and each
 * object in "received", in order. Any other value in "own" is ignored, while a non-array
 * "received" throws.
 */
#include "core/models/sharing_overview.h"

#include "core/models/record_format_error.h"

#include <QJsonArray>

SharingOverview SharingOverview::fromJson(const QJsonObject& json) {
    SharingOverview overview;
    if (const QJsonValue own = json.value(u"own"); own.isObject())
        overview.own = SharedSubscription::fromJson(own.toObject());

    const QJsonValue received = json.value(u"received");
    if (received.isArray()) {
        for (const QJsonValue entry : received.toArray()) {
            if (entry.isObject()) overview.received.append(SharedSubscription::fromJson(entry.toObject()));
        }
    } else if (!received.isNull() && !received.isUndefined()) {
        throw RecordFormatError(QStringLiteral("received"));
    }
    return overview;
}

std::optional<SharedSubscription> SharingOverview::receivedFor(const QString& subscriptionUrl) const {
    for (const SharedSubscription& entry : received) {
        // Compares the optional address with the text, so entries without a subscription URL never
        // match.
        if (entry.subscriptionUrl == subscriptionUrl) return entry;
    }
    return std::nullopt;
}
