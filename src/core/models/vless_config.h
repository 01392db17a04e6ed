#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The vless parameters of a grant configuration answer.
struct VlessConfig {
    std::optional<QString> clientId;
    std::optional<QString> security;
    std::optional<QString> network;
    std::optional<QString> flow;
    std::optional<QString> server;
    std::optional<QString> uri;
    std::optional<qint64> port;

    // Throws RecordFormatError when a text member ("label" and "protocol"
    // included, which are not kept) is present and not a text.
    static VlessConfig fromJson(const QJsonObject& json);

    bool operator==(const VlessConfig&) const = default;
};
