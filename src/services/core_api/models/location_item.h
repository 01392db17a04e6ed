#pragma once

#include <QDebug>
#include <QString>

#include <optional>

// A location the client can connect to: one the Core API lists, the automatic choice,
// or one derived from a share link (isCustom, with the link it came from).
struct LocationItem {
    QString id;
    QString region; // upper-case two-letter code, or empty
    QString country;
    QString city;
    bool online = false;
    bool isAuto = false;
    std::optional<int> pingMs;
    bool isCustom = false;
    std::optional<QString> link;

    bool operator==(const LocationItem&) const = default;
};

// For test failure output; the link is left out because it carries credentials.
QDebug operator<<(QDebug debug, const LocationItem& location);
