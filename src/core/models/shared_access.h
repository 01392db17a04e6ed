#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// What redeeming a share code gives: the links of the shared subscription.
struct SharedAccess {
    QStringList links; // never holds an empty text
    QString planName;
    std::optional<QString> subscriptionUrl;

    // Throws RecordFormatError when "subscription_url" is present and not a text.
    static SharedAccess fromJson(const QJsonObject& json);

    bool operator==(const SharedAccess&) const = default;
};
