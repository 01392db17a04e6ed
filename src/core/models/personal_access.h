#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The account's own access links from "/me/access"; kept in the secure store.
struct PersonalAccess {
    QString credentialId;
    std::optional<QString> subscriptionUrl;
    QString configStatus = QStringLiteral("ready");
    QStringList links; // never holds an empty text

    // Throws RecordFormatError when "subscription_url" is present and not a text.
    static PersonalAccess fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const PersonalAccess&) const = default;
};
