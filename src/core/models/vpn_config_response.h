#pragma once

#include "core/models/vless_config.h"
#include "core/models/wireguard_config.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The answer of a grant's configuration endpoint: whether the tunnel configuration is
// ready, and the parameters to build it from.
struct VpnConfigResponse {
    QString configStatus = QStringLiteral("pending_runtime_config");
    std::optional<WireguardConfig> wireguard;
    std::optional<QString> connectionUrl;
    std::optional<VlessConfig> vless;
    std::optional<QJsonObject> routingPolicy;

    // Also checks the members it does not keep ("grant", "node", "location",
    // "device", "share_url", "raw_config", "warnings"); throws RecordFormatError
    // when one of them, or a kept optional text, has the wrong type.
    static VpnConfigResponse fromJson(const QJsonObject& json);

    // "ready" (exact case) with a usable WireGuard peer or a non-empty connection URL.
    bool isReady() const;
    bool hasUsableVless() const;

    bool operator==(const VpnConfigResponse&) const = default;
};
