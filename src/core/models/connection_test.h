#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// How to probe a location, carried inside it.
struct ConnectionTest {
    QString host;
    qint64 port = 0;
    std::optional<QString> nodeId;
    std::optional<QString> nodeCode;
    std::optional<QString> protocol;
    std::optional<QString> transport;
    std::optional<QString> security;
    std::optional<QString> sni;
    std::optional<qint64> timeoutMs;
    QStringList testTargets;

    // Throws RecordFormatError when an optional text is not a text or
    // "test_targets" is present and not an array.
    static ConnectionTest fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const ConnectionTest&) const = default;
};
