#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in user from "/me"; cached under cache_user_v1.
struct UserProfile {
    QString id;
    QString email;
    QString role = QStringLiteral("user");
    QString status = QStringLiteral("active");
    // Set only when the server sent a JSON boolean.
    std::optional<bool> emailVerified;
    bool emailVerificationAvailable = false;

    // Reads the "user" member instead when it is an object. Never throws.
    static UserProfile fromJson(const QJsonObject& json);
    // "email_verified" is written only when it is set.
    QJsonObject toJson() const;

    bool operator==(const UserProfile&) const = default;
};
