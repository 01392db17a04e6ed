#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The local side of a WireGuard tunnel in a grant configuration.
struct WireguardInterfaceConfig {
    std::optional<QString> privateKey;
    std::optional<QString> address;
    QStringList dns;
    std::optional<qint64> mtu;

    // Throws RecordFormatError when "private_key" or "address" is not a text.
    static WireguardInterfaceConfig fromJson(const QJsonObject& json);

    bool operator==(const WireguardInterfaceConfig&) const = default;
};
