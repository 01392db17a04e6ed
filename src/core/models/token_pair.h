#pragma once

#include <QJsonObject>
#include <QString>

// Tokens from sign-in, registration, e-mail verification and refresh. There is no
// writer: the two tokens are stored as separate secure values.
struct TokenPair {
    QString accessToken;
    QString refreshToken;

    // Reads the "tokens" member instead when it is an object. Never throws.
    static TokenPair fromJson(const QJsonObject& json);

    bool operator==(const TokenPair&) const = default;
};
