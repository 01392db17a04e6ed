#pragma once

#include "services/vpn/connection_profile.h"
#include "services/vpn/vpn_native_state.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

// The tunnel as the connection manager sees it. The state stream is the `states`
// signal: any number of listeners, and nothing is kept for late ones.
class VpnAdapter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VpnAdapter() override = default;

    // Completes when the tunnel is up; raises AdapterError (or the configuration
    // writer's own error). A connect overtaken by a newer connect or a disconnect
    // returns without error and publishes nothing more.
    virtual QCoro::Task<> connect(ConnectionProfile profile) = 0;
    // Stops everything; completes when the engine is gone. Raises nothing.
    virtual QCoro::Task<> disconnect() = 0;
    virtual QCoro::Task<std::optional<int>> pingMs() = 0;
    virtual QCoro::Task<std::optional<int>> measureTunnelLatency() = 0;

signals:
    // The state stream.
    void states(VpnNativeState state);
    // The state stream was closed; no state follows.
    void statesClosed();
};
