#pragma once

#include "core/errors/app_exception.h"
#include "core/models/location_item.h"
#include "services/connection/connection_status.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

// What screens read of the connection: a snapshot, replaced whole.
struct HomeConnectionState {
    ConnectionStatus status = ConnectionStatus::idle;
    // The selected location, never absent (the auto entry by default).
    LocationItem location;
    // When the tunnel last came up (wall clock); screens measure from when they learn it.
    std::optional<QDateTime> connectedAt;
    std::optional<AppException> error;
    // The tunnel's latency as last measured while connected, in milliseconds.
    std::optional<int> latencyMs;
    // The tunnel engine is the stand-in: nothing is really tunnelled.
    bool demo = false;
};

// The connection as the screens use it: its state and the operations they call. The
// connection manager stands behind it; screens and their tests need only this.
class ConnectionPort : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionPort)
public:
    ~ConnectionPort() override = default;

    virtual const HomeConnectionState& state() const = 0;
    virtual void toggle(bool subscriptionActive) = 0;
    virtual void connectNow(bool subscriptionActive) = 0;
    virtual QCoro::Task<> disconnectNow() = 0;
    virtual void restart(bool subscriptionActive) = 0;
    virtual void selectLocation(const LocationItem& location, bool subscriptionActive) = 0;
    virtual void hydrateLocations(const QList<LocationItem>& locations) = 0;

signals:
    void stateChanged();

protected:
    explicit ConnectionPort(QObject* parent = nullptr)
        : QObject(parent) {}
};
