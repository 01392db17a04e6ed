#pragma once

#include "services/tunnel/vpn_native_state.h"

#include <qcoro/qcorotask.h>

#include <optional>

// What the tunnel's resilience may ask of the adapter that owns it. Every call is made
// on the event loop; none may be made after the adapter is gone (the resilience dies
// with it).
class TunnelControl {
public:
    TunnelControl() = default;
    TunnelControl(const TunnelControl&) = delete;
    TunnelControl& operator=(const TunnelControl&) = delete;

    // An engine process runs for the current connection.
    virtual bool engineRunning() const = 0;
    // A connection got as far as writing its configuration, so it can be restarted.
    virtual bool hasLink() const = 0;
    // The tunnel's delay through the engine, none when it fails. Publishes nothing.
    virtual QCoro::Task<std::optional<int>> probe() = 0;
    // Asks the running engine to drop its connections and network state. True when it
    // accepted. Publishes nothing.
    virtual QCoro::Task<bool> reload() = 0;
    // Stops the engine, writes the configuration again and starts a new engine. True
    // when it reported its start line and nothing overtook the restart (a connect, a
    // disconnect). Publishes nothing: neither the old engine's end nor the new one's
    // start.
    virtual QCoro::Task<bool> restart() = 0;
    // Stops the tunnel for good because another VPN came up; it ends on idle, once.
    virtual QCoro::Task<> stepAside() = 0;
    // Publishes a state on the adapter's state stream.
    virtual void publish(VpnNativeState state) = 0;

protected:
    ~TunnelControl() = default;
};
