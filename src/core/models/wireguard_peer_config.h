#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The server side of a WireGuard tunnel in a grant configuration.
struct WireguardPeerConfig {
    std::optional<QString> publicKey;
    std::optional<QString> presharedKey;
    std::optional<QString> endpoint;
    QStringList allowedIps;
    std::optional<qint64> persistentKeepalive;

    // Throws RecordFormatError when a key or the endpoint is not a text.
    static WireguardPeerConfig fromJson(const QJsonObject& json);

    bool operator==(const WireguardPeerConfig&) const = default;
};
