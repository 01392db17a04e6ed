#pragma once

#include "core/errors/app_exception.h"
#include "core/models/location_item.h"
#include "services/connection/connection_status.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The connection as the connection manager publishes it; replaced as a whole on
// every change.
struct HcConnectionState {
    ConnectionStatus status = ConnectionStatus::idle;
    // When the tunnel last came up (local time).
    std::optional<QDateTime> connectedAt;
    // Why the last attempt failed.
    std::optional<AppException> error;
    // The selected location; never absent.
    LocationItem location;
    // The Core access grant in use, if any.
    std::optional<QString> grantId;

    // What copyWith changes, by name. A clear flag wins over a value given with it.
    struct Change {
        std::optional<ConnectionStatus> status;
        std::optional<QDateTime> connectedAt;
        std::optional<AppException> error;
        std::optional<LocationItem> location;
        std::optional<QString> grantId;
        bool clearConnectedAt = false;
        bool clearError = false;
        bool clearGrantId = false;
    };

    // Fields the change leaves out keep their value.
    HcConnectionState copyWith(Change change) const {
        HcConnectionState next = *this;
        if (change.status) next.status = *change.status;
        if (change.connectedAt) next.connectedAt = std::move(change.connectedAt);
        if (change.error) next.error = std::move(change.error);
        if (change.location) next.location = std::move(*change.location);
        if (change.grantId) next.grantId = std::move(change.grantId);
        if (change.clearConnectedAt) next.connectedAt.reset();
        if (change.clearError) next.error.reset();
        if (change.clearGrantId) next.grantId.reset();
        return next;
    }

    // The built-in "Auto · Fastest" location.
    static LocationItem autoLocation() {
        LocationItem location;
        location.id = QStringLiteral("auto");
        location.region = QStringLiteral("AUTO");
        location.country = QStringLiteral("Auto");
        location.city = QStringLiteral("Fastest location");
        location.online = true;
        location.isAuto = true;
        return location;
    }
};
